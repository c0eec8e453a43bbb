// The core actions every state machine starts with: waits, labels and jumps, calls and
// interrupts, counted loops, program end, setting a value of the params block, printing and
// comments. They give program text its control flow.
// Depends on: datatypes/psm, datatypes/psmexec, datatypes/rtdtvalue.
#pragma once
#include <stdint.h>

#include "datatypes/psm.h"

// The 16 core rows in id order (ids equal the row numbers).
extern const PSM_Action gPSM_CoreActions[PSM_CORE_ACTION_COUNT];

// A jump target: a text beginning with a digit is a 1-based instruction number (the result is
// the number - 1); any other text is a label, cut at its first blank (in place), looked up with
// PSM_ProgramFindLabel (-1 when there is none). *isNumber (when given) says which.
int32_t PSM_JumpTarget(PSM_Program* program, char* text, int capacity, int* isNumber);

int32_t SM_MSleep(PSM_ExeContext* c, void* block, void* params, int32_t calls, int32_t ms,
                  int32_t* slice);
int32_t SM_SLoop(PSM_ExeContext* c, void* block, void* params, int32_t calls, int32_t ms,
                 int32_t* slice);
int32_t SM_Goto(PSM_ExeContext* c, void* block, void* params, int32_t calls, int32_t ms,
                int32_t* slice);
int32_t SM_Gosub(PSM_ExeContext* c, void* block, void* params, int32_t calls, int32_t ms,
                 int32_t* slice);
int32_t SM_Return(PSM_ExeContext* c, void* block, void* params, int32_t calls, int32_t ms,
                  int32_t* slice);
int32_t SM_Interrupt(PSM_ExeContext* c, void* block, void* params, int32_t calls, int32_t ms,
                     int32_t* slice);
int32_t SM_Do(PSM_ExeContext* c, void* block, void* params, int32_t calls, int32_t ms,
              int32_t* slice);
int32_t SM_Loop(PSM_ExeContext* c, void* block, void* params, int32_t calls, int32_t ms,
                int32_t* slice);
int32_t SM_Exit(PSM_ExeContext* c, void* block, void* params, int32_t calls, int32_t ms,
                int32_t* slice);
int32_t SM_SetParam(PSM_ExeContext* c, void* block, void* params, int32_t calls, int32_t ms,
                    int32_t* slice);
int32_t SM_Print(PSM_ExeContext* c, void* block, void* params, int32_t calls, int32_t ms,
                 int32_t* slice);
int32_t SM_Comment(PSM_ExeContext* c, void* block, void* params, int32_t calls, int32_t ms,
                   int32_t* slice);
int32_t SM_CommentBlock(PSM_ExeContext* c, void* block, void* params, int32_t calls, int32_t ms,
                        int32_t* slice);
