// Record types of the card payment terminal's replies. The driver reads this header when it
// connects to the terminal; a cabinet keeps it at /zq/include/bezel8_datatypes.h. Member names
// are the XML element names of the terminal's replies. The driver reads these members at fixed
// places, so they must stay where they are:
//   Bezel8_Cmd     CmdId at 0, CmdStatus at 32 (hexadecimal text)
//   Bezel8_Event   EventCode at 0
//   Bezel8_Txn     AuthAmt at 40, CardNum at 116, RefNum (32 bytes) at 344
//   Bezel8_NonTxn  Track1Data at 0, Track2Data at 128 (128 bytes each)
//   Bezel8_Info    Id, SysVer, AppVer, SerialNum: 32 bytes each at 0, 32, 64, 96
//   Bezel8_Sys     Id at 0
// Bezel8_Cmd and Bezel8_Event must fit 104 bytes, the other types 480.

typedef struct Bezel8_Cmd
{
    char CmdId[32];
    char CmdStatus[32];
    int  CmdTout;
    char CmdMsg[36];
} Bezel8_Cmd;

typedef struct Bezel8_Event
{
    int  EventCode;
    char EventText[100];
} Bezel8_Event;

typedef struct Bezel8_Txn
{
    char TxnType[32];
    int  TxnResult;
    int  TxnId;
    int  AuthAmt;
    char TxnAmt[16];
    char CurrCode[8];
    char InvoiceId[48];
    char CardNum[32];
    char CardName[48];
    char ExpDate[8];
    char ApprovalCode[16];
    char RespText[124];
    char RefNum[32];
    char HostText[104];
} Bezel8_Txn;

typedef struct Bezel8_NonTxn
{
    char Track1Data[128];
    char Track2Data[128];
    char Track3Data[128];
} Bezel8_NonTxn;

typedef struct Bezel8_Info
{
    char Id[32];
    char SysVer[32];
    char AppVer[32];
    char SerialNum[32];
} Bezel8_Info;

typedef struct Bezel8_Sys
{
    char Id[32];
    char SysStatus[32];
} Bezel8_Sys;
