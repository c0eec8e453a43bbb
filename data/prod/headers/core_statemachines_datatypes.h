// Record types of the state-machine engine.
//
// Params types of the core actions follow the engine's params-block head; they join this file
// as the actions are built.

#define SM_PARAM_PATH_SIZE 128
#define SM_PARAM_TYPE_SIZE 32

// The question EA_GET_SM_PARAM answers: a member of the receiver's params block.
typedef struct SMParamQuery
{
    char  path[SM_PARAM_PATH_SIZE];      // member path in the receiver's params type
    char  typeName[SM_PARAM_TYPE_SIZE];  // params type name
    void* dest;                          // where the member's bytes go
    int   length;                        // how many bytes
} SMParamQuery;
