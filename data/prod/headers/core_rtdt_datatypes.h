// Record types of the engine core.
//
// Read at start-up by the run-time data type registry. Types must be declared before a later
// struct uses them; the category reads the game headers first, then these, then the
// redemption header. Members use fixed 32-bit layout: a pointer counts 4 bytes.

#define AUD_FORMAT_TEXT_SIZE 1024

// One hidden copy of a secure audit: the enciphered value text in Base64.
typedef struct AudFormatBuf
{
    int  cipherLen;                   // bytes of the enciphered text (= the plain text length)
    int  textLen;                     // length of the Base64 text as produced
    char text[AUD_FORMAT_TEXT_SIZE];  // Base64 of the ciphertext, NUL-terminated
} AudFormatBuf;
