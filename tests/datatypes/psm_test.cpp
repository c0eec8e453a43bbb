// Program text, state machines and the program records.
#include "datatypes/psm.h"

#include <gtest/gtest.h>
#include <string.h>

#include <string>

#include "tests/support/psm_fixture.h"
#include "tests/support/testenv.h"

namespace {

using psmfix::PsmTest;

// An index below 0 or past the end gives null, which the tests rely on to show where a program
// stops.
PSM_Instruction* At(PSM_Program* p, int i) { return PSM_ProgramInstructionAt(p, i); }
// Turns a missing instruction or missing params into an empty string, so a comparison fails with a
// message instead of reading through null. Use it only for actions whose params are text.
const char* Text(PSM_Instruction* ins) {
  return ins && ins->params ? (const char*)ins->params : "";
}

TEST_F(PsmTest, InstructionLinesCommentsAndArguments) {
  Parse(
      "# heading comment\n"
      "   # indented comment\n"
      "MSLEEP 500 # wait\r\n"
      "GOTO start, extra\n"
      "//note\n"
      "// note\n"
      "\n"
      "  DO\t3\n"
      "LOOP\n"
      "NOSUCH 1,2\n");
  // Both lines starting with "#" vanish, indented or not, while the "//" lines, the empty line and
  // the unknown action each count as an instruction.
  ASSERT_EQ(8, PSM_ProgramInstructionCount(&program));
  PSM_Instruction* sleep = At(&program, 0);
  EXPECT_STREQ("MSLEEP", sleep->actionName);
  ASSERT_EQ(4, sleep->paramsSize);
  // The trailing comment and the carriage return are gone before the number is read.
  EXPECT_EQ(500u, *(uint32_t*)sleep->params);
  // The text argument ends at the comma, so "extra" is not part of the label.
  EXPECT_STREQ("start", Text(At(&program, 1)));
  EXPECT_EQ(64, At(&program, 1)->paramsSize);
  EXPECT_STREQ("//", At(&program, 2)->actionName);
  EXPECT_STREQ("note", Text(At(&program, 2)));
  // Everything behind the slashes is kept as it stands, including the leading blank.
  EXPECT_STREQ(" note", Text(At(&program, 3)));
  // An empty line is an instruction of the unnamed action.
  EXPECT_STREQ("", At(&program, 4)->actionName);
  EXPECT_EQ(256, At(&program, 4)->paramsSize);
  // A tab separates the action from its argument just as a blank does.
  EXPECT_EQ(3, *(int32_t*)At(&program, 5)->params);
  EXPECT_EQ(nullptr, At(&program, 6)->params);  // "NULL" params
  // An action the set lacks: an instruction without params.
  EXPECT_STREQ("NOSUCH", At(&program, 7)->actionName);
  EXPECT_EQ(nullptr, At(&program, 7)->params);
  EXPECT_EQ(nullptr, At(&program, 8));
  EXPECT_EQ(nullptr, At(&program, -1));
}

TEST_F(PsmTest, KeywordLines) {
  Parse(
      "STATEMACHINEX  Dispatch extra\n"
      "SMPARAM timeout 250\n"
      "SMPARAM name   averyveryverylongvaluetextthatgoesonandon\n"
      "EVENTACTION killProg GOTO cleanup\n"
      "MARK 1\n");
  // The keyword is recognised although an X is stuck to its end, and just the first word after it
  // becomes the name.
  EXPECT_STREQ("Dispatch", program.stateMachineName);
  // Only MARK is an instruction; the keyword lines go into the program's own fields and lists.
  EXPECT_EQ(1, PSM_ProgramInstructionCount(&program));
  ASSERT_EQ(1, program.eventActions.count);
  PSM_EventAction* ea = PSM_ProgramFindEventAction(&program, "killProg");
  ASSERT_NE(nullptr, ea);
  EXPECT_EQ(0, ea->disabled);
  EXPECT_STREQ("GOTO", ea->instruction.actionName);
  EXPECT_STREQ("cleanup", Text(&ea->instruction));
  PSM_Param* timeout = PSM_ProgramFindParam(&program, "timeout");
  ASSERT_NE(nullptr, timeout);
  EXPECT_STREQ("250", timeout->value);
  // A value is cut to 31 characters, which leaves room for the terminator in 32 bytes.
  EXPECT_EQ(31u, strlen(PSM_ProgramFindParam(&program, "name")->value));
  // SMPARAM defaults land in every new context's params block.
  Start();
  // The text "250" is converted to the int the member holds, while the name member below stays
  // text.
  EXPECT_EQ(250, params()->timeout);
  EXPECT_STREQ("averyveryverylongvaluetextthatg", params()->name);
}

TEST_F(PsmTest, CommentBlocks) {
  Parse(
      "/* start of notes\n"
      "plain words here\n"
      "MSLEEP 5\n"
      "*/ end\n"
      "plain words again\n");
  ASSERT_EQ(5, PSM_ProgramInstructionCount(&program));
  EXPECT_STREQ("/*", At(&program, 0)->actionName);
  EXPECT_STREQ(" start of notes", Text(At(&program, 0)));
  // Inside the block a line that names no known action becomes the unnamed action with the whole
  // line as its text. Outside the block the same words would give an action called "plain", as the
  // last line shows.
  EXPECT_STREQ("", At(&program, 1)->actionName);
  EXPECT_STREQ("plain words here", Text(At(&program, 1)));
  // A known action keeps its name and its parsed argument even inside the block.
  EXPECT_STREQ("MSLEEP", At(&program, 2)->actionName);
  EXPECT_EQ(5u, *(uint32_t*)At(&program, 2)->params);
  EXPECT_STREQ("*/", At(&program, 3)->actionName);
  // After the block a line of plain words names an unknown action again.
  EXPECT_STREQ("plain", At(&program, 4)->actionName);
  EXPECT_EQ(nullptr, At(&program, 4)->params);
}

TEST_F(PsmTest, OverLongLinesAndParamsAreBounded) {
  // Makes sure the message searched for below comes from this program.
  testenv::TruncateGameLog();
  std::string longWord(200, 'x');
  std::string longLine = "PRINT " + std::string(3000, 'y') + "\nMARK 7\n";
  Parse(("BIG 1\n" + longWord + " 5\nGOTO " + longWord + "\n" + longLine + "EVENTACTION " +
         longWord + " MARK 2\n")
            .c_str());
  // The BIG line is dropped with a message; nothing else is lost.
  EXPECT_NE(std::string::npos, testenv::ReadGameLog().find("prog line 1 dropped"));
  // The line with the long name, GOTO, PRINT and MARK remain. The event action is kept in a list
  // of its own and is not counted.
  ASSERT_EQ(4, PSM_ProgramInstructionCount(&program));
  // Action and event names are cut to 31 characters, text arguments to 63. A line that is too long
  // for these is shortened, not dropped, and MARK after it is still read.
  EXPECT_EQ(31u, strlen(At(&program, 0)->actionName));
  EXPECT_EQ(63u, strlen(Text(At(&program, 1))));
  EXPECT_EQ(63u, strlen(Text(At(&program, 2))));
  EXPECT_EQ(7, *(int32_t*)At(&program, 3)->params);
  // Taken from the head of the list, since the name it is stored under is the cut one.
  PSM_EventAction* ea = (PSM_EventAction*)program.eventActions.head->data;
  EXPECT_EQ(31u, strlen(ea->event));
}

TEST_F(PsmTest, LabelsAndBinding) {
  Parse("LABEL start   trailing\nMARK 1\nLABEL end\n");
  // The result is the index of the label's instruction, and words after the label's name are
  // ignored. "end" is at 2 because LABEL start and MARK come before it.
  EXPECT_EQ(0, PSM_ProgramFindLabel(&program, "start"));
  EXPECT_EQ(2, PSM_ProgramFindLabel(&program, "end"));
  EXPECT_EQ(-1, PSM_ProgramFindLabel(&program, "missing"));
  // Parsing stores only the action's name. The id stays 0 until the program is bound to a set,
  // which looks the name up there.
  EXPECT_EQ(0, At(&program, 1)->actionId);
  ASSERT_EQ(0, PSM_ProgramBindActions(&program, &set));
  EXPECT_EQ(psmfix::ACT_MARK, At(&program, 1)->actionId);
  EXPECT_EQ(PSM_ACT_LABEL, At(&program, 0)->actionId);
}

TEST_F(PsmTest, InsertAndRemoveInstructions) {
  Parse("MARK 1\nMARK 3\n");
  int32_t two = 2;
  PSM_Instruction ins = {};
  strcpy(ins.actionName, "MARK");
  ins.params = &two;
  ins.paramsSize = 4;
  // The arguments are the count and then the index: one instruction goes in front of MARK 3.
  ASSERT_EQ(0, PSM_ProgramInsertInstructions(&program, &ins, 1, 1));
  // Changing the number also gives the next insertion, through the same pointer, a value that can
  // be told apart.
  two = 99;  // the program holds its own copy
  // Index -1 appends, so the program now holds 1, 2, 3 and 99.
  ASSERT_EQ(0, PSM_ProgramInsertInstructions(&program, &ins, 1, -1));
  ASSERT_EQ(4, PSM_ProgramInstructionCount(&program));
  EXPECT_EQ(2, *(int32_t*)At(&program, 1)->params);
  EXPECT_EQ(3, *(int32_t*)At(&program, 2)->params);
  EXPECT_EQ(99, *(int32_t*)At(&program, 3)->params);
  // Removes two instructions from index 1 on, the 2 and the 3, so 99 moves up to index 1.
  EXPECT_EQ(0, PSM_ProgramRemoveInstructions(&program, 2, 1));
  EXPECT_EQ(99, *(int32_t*)At(&program, 1)->params);
  // Two instructions are left, so asking to remove three is refused as a whole instead of removing
  // what there is.
  EXPECT_EQ(PSM_ERR_ARG, PSM_ProgramRemoveInstructions(&program, 3, 0));
}

TEST_F(PsmTest, AddActionsReplacesById) {
  // A typed null, so that the table rows can name the handler's exact signature.
  static int32_t (*const kNone)(PSM_ExeContext*, void*, void*, int32_t, int32_t, int32_t*) =
      nullptr;
  const PSM_Action rows[] = {
      {0, "", "NULL", 0, 0, kNone, nullptr},                            // empty slot: skipped
      {psmfix::ACT_MARK, "MARK2", "TestParams", 0, 0, kNone, nullptr},  // replaces MARK
      {200, "MSLEEP", "Obj*", 0, 0, kNone, nullptr},  // same name, other id: beside it
      {201, "ODD", "Unregistered", 0, 0, kNone, nullptr},
  };
  const int before = set.actions.count;
  ASSERT_EQ(0, PSM_StateMachineAddActions(&set, rows, 4));
  // Of the four rows one is skipped and one replaces an action with the same id, which leaves two
  // new ones.
  EXPECT_EQ(before + 2, set.actions.count);
  // The replaced row took its old name with it, so MARK can no longer be found.
  EXPECT_EQ(nullptr, PSM_StateMachineFindAction(&set, "MARK"));
  EXPECT_EQ(sizeof(psmfix::TestParams),
            PSM_StateMachineFindActionById(&set, psmfix::ACT_MARK)->paramsSize);
  // Two actions now share this name, and the lookup gives the one that was there first.
  EXPECT_EQ(PSM_ACT_MSLEEP, (int)PSM_StateMachineFindAction(&set, "MSLEEP")->id);
  // A type written as a pointer counts as 4 bytes; a type the registry does not know, as for ODD
  // below, counts as 0 and is not an error.
  EXPECT_EQ(4u, PSM_StateMachineFindActionById(&set, 200)->paramsSize);
  EXPECT_EQ(0u, PSM_StateMachineFindActionById(&set, 201)->paramsSize);
  // None of the added rows is larger than what the set already had, so the maximum stays.
  EXPECT_EQ(2000u, PSM_StateMachineMaxParamsSize(&set));
  EXPECT_EQ(PSM_ERR_ARG, PSM_StateMachineAddActions(&set, rows, 0));
}

TEST_F(PsmTest, WriteAndDump) {
  testenv::TempDir dir;
  Parse(
      "MSLEEP 20\n//note\nSET_PARAM timeout,7\nEVENTACTION hit GOTO 3\nSMPARAM count 4\n"
      "STATEMACHINE Test\n");
  ASSERT_EQ(0, PSM_ProgramWrite(&program, &set, (dir / "out.txt").c_str()));
  // Names are padded to 17 columns, a comma closes each instruction and lines end in CR LF. The
  // "#" lines between the sections read back as comments, so they add no instructions when the
  // file is loaded again.
  EXPECT_EQ(
      "MSLEEP           20,\r\n//note,\r\nSET_PARAM        timeout,7,\r\n#\r\n"
      "EVENTACTION hit GOTO 3,\r\n#\r\nSMPARAM count 4\r\n#\r\nSTATEMACHINE Test\r\n",
      testenv::ReadFile(dir / "out.txt"));
  // What was written parses back to the same instructions.
  PSM_Program again;
  ASSERT_EQ(0, PSM_ProgramInit(&again, "again", nullptr, nullptr, nullptr));
  ASSERT_EQ(0, PSM_ProgramLoadFile(&again, &set, (dir / "out.txt").c_str()));
  // MSLEEP, the comment line and SET_PARAM; the other lines written are keywords.
  EXPECT_EQ(3, PSM_ProgramInstructionCount(&again));
  EXPECT_EQ(20u, *(uint32_t*)PSM_ProgramInstructionAt(&again, 0)->params);
  EXPECT_STREQ("Test", again.stateMachineName);
  PSM_ProgramFree(&again);
  // The program was freed just before, and a file that cannot be opened is reported without
  // anything being loaded.
  EXPECT_EQ(PSM_ERR_FILE, PSM_ProgramLoadFile(&again, &set, (dir / "missing.txt").c_str()));

  ASSERT_EQ(0, PSM_StateMachineDump(&set, (dir / "dump.txt").c_str(), 1));
  const std::string dump = testenv::ReadFile(dir / "dump.txt");
  // Comparing with 0 demands that the dump starts with this text, whereas the checks below accept
  // their text anywhere.
  EXPECT_EQ(0u, dump.find("STATE MACHINE: Test\r\n\r\nPARAMS:\r\n Type: TestParams\r\n"
                          " Members: 3\r\n    int              timeout\r\n"));
  EXPECT_NE(std::string::npos, dump.find("\r\nSTATES:\r\nMSLEEP           unsigned int\r\n\r\n"));
  EXPECT_NE(std::string::npos, dump.find("SET_PARAM        RTDataSmallString strings[2],\r\n"));
  // The folder does not exist, and the dump does not create it.
  EXPECT_EQ(PSM_ERR_FILE, PSM_StateMachineDump(&set, (dir / "no/such/dump.txt").c_str(), 1));
}

TEST(PsmInit, PrivateRegistryWithoutOne) {
  // With no registry given, PSM_Init makes one of its own, which has to know basic types such as
  // "int" for the size check below.
  ASSERT_EQ(0, PSM_Init(nullptr, nullptr, nullptr));
  ASSERT_NE(nullptr, PSM_DefaultRegistry());
  PSM_StateMachine set;
  ASSERT_EQ(0, PSM_StateMachineInit(&set, "a-name-longer-than-thirty-one-characters", "int",
                                    nullptr, nullptr, nullptr));
  // The name is cut to 31 characters rather than refused.
  EXPECT_EQ(31u, strlen(set.name));
  EXPECT_EQ(4u, set.paramsSize);
  // The set is released first, while the registry it was made with still exists.
  PSM_StateMachineFree(&set);
  PSM_Shutdown();
}

}  // namespace
