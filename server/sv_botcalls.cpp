// The game module's bot library traps (202-208, 300-581), forwarded to the bot library's export
// table with the module's words converted: texts to their terminator, records and arrays
// checked whole against the module's image, floats from their patterns.
#include "botlib/botlib.h"
#include "server/sv_trapargs.h"

using namespace svtrap;

namespace {

// The inventory arrays the goal and weapon choices read: the game module's item count.
constexpr int kInventorySize = 256;
// Texts the chat operations change in place: the game module's message buffers.
constexpr int kMessageSize = 256;

// a[0] holds the trap number and a[1] onwards its arguments, so the index given to each short
// helper is the argument's position in the module's call. A case converts just the words it names.
// Integer answers are returned directly, float answers go through FloatResult, and exports that
// yield nothing give 0. The highest word read is a[13], in trap 318, so the array must hold at
// least 14 words.
intptr_t Forward(const botlib_export_t *be, intptr_t *a) {
  // SV_BotLibTrap has already compared the whole word with the bot ranges, so narrowing it to int
  // here cannot turn a foreign number into a bot trap.
  const int t = Int(a[0]);
  auto I = [&](int n) { return Int(a[n]); };
  auto F = [&](int n) { return Float(a[n]); };
  auto S = [&](int n) { return Text(a[n], t); };
  // SN, and VN below, serve arguments that a caller may leave out, such as the chat variables of
  // traps 513 and 514; S and V serve those that must be present.
  auto SN = [&](int n) { return TextOrNull(a[n]); };
  auto V = [&](int n) { return Vec(a[n], t); };
  auto VN = [&](int n) { return VecOrNull(a[n]); };
  auto Out = [&](int n, int size) { return OutText(a[n], size, t); };
  // The trap carries no length for this array, so all of it is required: 256 ints, or 1024 bytes
  // where an int takes four.
  auto Inventory = [&](int n) { return NeedArray<int>(a[n], kInventorySize, t); };
  auto Goal = [&](int n) { return Need<bot_goal_t>(a[n], t); };
  // An in-place text: it must end inside the image, and a message buffer must fit there.
  auto Edit = [&](int n) {
    // Called for its check alone; the pointer it returns is const and is dropped. Bytes then
    // supplies the writable pointer after checking the full buffer.
    S(n);
    return static_cast<char *>(Bytes(a[n], kMessageSize, t));
  };
  // The arguments of a call are evaluated before the call itself, so the conversions in a case are
  // done before the library is entered. C++ leaves the order among them open, so no conversion may
  // depend on another having run first.
  switch (t) {
    case BOTLIB_LIBVAR_SET: return be->Export_BotLibVarSet(S(1), S(2));
    // Word 3 is used twice: as the room checked behind word 2 and as the size told to the library.
    // Both must come from the same word, or the library could write past the checked part. Traps
    // 311, 506, 519, 532 and 570 do the same with their own positions.
    case BOTLIB_LIBVAR_GET: return be->Export_BotLibVarGet(S(1), Out(2, I(3)), I(3));
    case BOTLIB_PC_ADD_GLOBAL_DEFINE: return be->PC_AddGlobalDefine(S(1));
    case BOTLIB_START_FRAME: return be->Export_BotLibStartFrame(F(1));
    case BOTLIB_LOAD_MAP: return be->Export_BotLibLoadMap(S(1));
    case BOTLIB_UPDATENTITY: return be->Export_BotLibUpdateEntity(I(1), Rec<bot_entityupdate_t>(a[2]));
    case BOTLIB_TEST: return be->BotExportTest(I(1), SN(2), VN(3), VN(4));

    case 300: return be->AAS_EnableRoutingArea(I(1), I(2));
    case 301: return be->AAS_BBoxAreas(V(1), V(2), Array<int>(a[3], I(4), t), I(4));
    case 302: return be->AAS_AreaInfo(I(1), Need<aas_areainfo_t>(a[2], t));
    case 303: be->AAS_EntityInfo(I(1), Need<aas_entityinfo_t>(a[2], t)); return 0;
    case 304: return be->AAS_Initialized();
    // The trap itself returns 0, so the box can reach the module only through the two vectors.
    case 305: be->AAS_PresenceTypeBoundingBox(I(1), V(2), V(3)); return 0;
    // Returning the float directly would convert its value, 12.5 becoming 12, so FloatResult turns
    // it into the result word instead. Traps 502, 503 and 540 need the same.
    case 306: return FloatResult(be->AAS_Time());
    case 307: return be->AAS_PointAreaNum(V(1));
    case 308:
      // One count sizes both arrays: with 10 in word 5, word 3 must lead to 10 ints and word 4 to
      // 10 vectors.
      return be->AAS_TraceAreas(V(1), V(2), Array<int>(a[3], I(5), t), Array<vec3_t>(a[4], I(5), t), I(5));
    case 309: return be->AAS_PointContents(V(1));
    case 310: return be->AAS_NextBSPEntity(I(1));
    case 311: return be->AAS_ValueForBSPEpairKey(I(1), S(2), Out(3, I(4)), I(4));
    case 312: return be->AAS_VectorForBSPEpairKey(I(1), S(2), V(3));
    case 313: return be->AAS_FloatForBSPEpairKey(I(1), S(2), Need<float>(a[3], t));
    case 314: return be->AAS_IntForBSPEpairKey(I(1), S(2), Need<int>(a[3], t));
    case 315: return be->AAS_AreaReachability(I(1));
    case 316: return be->AAS_AreaTravelTimeToGoalArea(I(1), V(2), I(3), I(4));
    case 317: return be->AAS_Swimming(V(1));
    case 318:
      return be->AAS_PredictClientMovement(Need<aas_clientmove_t>(a[1], t), I(2), V(3), I(4), I(5), V(6), V(7), I(8),
                                           I(9), F(10), I(11), I(12), I(13));

    // The traps from 400 to 423 return 0 whatever the library does, so the module learns nothing
    // from the result; trap 422 answers through its record.
    case 400: be->EA_Say(I(1), S(2)); return 0;
    case 401: be->EA_SayTeam(I(1), S(2)); return 0;
    case 402: be->EA_Command(I(1), S(2)); return 0;
    case 403: be->EA_Action(I(1), I(2)); return 0;
    case 404: be->EA_Gesture(I(1)); return 0;
    case 405: be->EA_Talk(I(1)); return 0;
    case 406: be->EA_Attack(I(1)); return 0;
    case 407: be->EA_Use(I(1)); return 0;
    case 408: be->EA_Respawn(I(1)); return 0;
    case 409: be->EA_Crouch(I(1)); return 0;
    case 410: be->EA_MoveUp(I(1)); return 0;
    case 411: be->EA_MoveDown(I(1)); return 0;
    case 412: be->EA_MoveForward(I(1)); return 0;
    case 413: be->EA_MoveBack(I(1)); return 0;
    case 414: be->EA_MoveLeft(I(1)); return 0;
    case 415: be->EA_MoveRight(I(1)); return 0;
    case 416: be->EA_SelectWeapon(I(1), I(2)); return 0;
    case 417: be->EA_Jump(I(1)); return 0;
    case 418: be->EA_DelayedJump(I(1)); return 0;
    case 419: be->EA_Move(I(1), V(2), F(3)); return 0;
    case 420: be->EA_View(I(1), V(2)); return 0;
    case 421: be->EA_EndRegular(I(1), F(2)); return 0;
    case 422: be->EA_GetInput(I(1), F(2), Need<bot_input_t>(a[3], t)); return 0;
    case 423: be->EA_ResetInput(I(1)); return 0;

    case 500: return be->BotLoadCharacter(S(1), F(2));
    case 501: be->BotFreeCharacter(I(1)); return 0;
    case 502: return FloatResult(be->Characteristic_Float(I(1), I(2)));
    case 503: return FloatResult(be->Characteristic_BFloat(I(1), I(2), F(3), F(4)));
    case 504: return be->Characteristic_Integer(I(1), I(2));
    case 505: return be->Characteristic_BInteger(I(1), I(2), I(3), I(4));
    case 506: be->Characteristic_String(I(1), I(2), Out(3, I(4)), I(4)); return 0;
    case 507: return be->BotAllocChatState();
    case 508: be->BotFreeChatState(I(1)); return 0;
    case 509: be->BotQueueConsoleMessage(I(1), I(2), S(3)); return 0;
    case 510: be->BotRemoveConsoleMessage(I(1), I(2)); return 0;
    case 511: return be->BotNextConsoleMessage(I(1), Need<bot_consolemessage_t>(a[2], t));
    case 512: return be->BotNumConsoleMessages(I(1));
    case 513:
      // The eight texts in words 4 to 11 are optional, so each goes through SN. Trap 514 has one
      // more integer before them, which moves them to words 5 to 12.
      be->BotInitialChat(I(1), S(2), I(3), SN(4), SN(5), SN(6), SN(7), SN(8), SN(9), SN(10), SN(11));
      return 0;
    case 514:
      return be->BotReplyChat(I(1), S(2), I(3), I(4), SN(5), SN(6), SN(7), SN(8), SN(9), SN(10), SN(11), SN(12));
    case 515: return be->BotChatLength(I(1));
    case 516: be->BotEnterChat(I(1), I(2), I(3)); return 0;
    case 517: return be->StringContains(S(1), S(2), I(3));
    case 518: return be->BotFindMatch(S(1), Need<bot_match_t>(a[2], t), static_cast<unsigned>(I(3)));
    case 519: be->BotMatchVariable(Need<bot_match_t>(a[1], t), I(2), Out(3, I(4)), I(4)); return 0;
    case 520: be->UnifyWhiteSpaces(const_cast<char *>(S(1))); return 0;
    // A replacement can be longer than the word it replaces, so the room after the text's end
    // matters too. Edit therefore asks for the whole message buffer, not just for the present
    // text.
    case 521: be->BotReplaceSynonyms(Edit(1), static_cast<unsigned>(I(2))); return 0;
    case 522: return be->BotLoadChatFile(I(1), S(2), S(3));
    case 523: be->BotSetChatGender(I(1), I(2)); return 0;
    case 524: be->BotSetChatName(I(1), S(2), I(3)); return 0;
    case 525: be->BotResetGoalState(I(1)); return 0;
    case 526: be->BotResetAvoidGoals(I(1)); return 0;
    case 527: be->BotPushGoal(I(1), Goal(2)); return 0;
    case 528: be->BotPopGoal(I(1)); return 0;
    case 529: be->BotEmptyGoalStack(I(1)); return 0;
    case 530: be->BotDumpAvoidGoals(I(1)); return 0;
    case 531: be->BotDumpGoalStack(I(1)); return 0;
    case 532: be->BotGoalName(I(1), Out(2, I(3)), I(3)); return 0;
    case 533: return be->BotGetTopGoal(I(1), Goal(2));
    case 534: return be->BotGetSecondGoal(I(1), Goal(2));
    case 535: return be->BotChooseLTGItem(I(1), V(2), Inventory(3), I(4));
    case 536: return be->BotChooseNBGItem(I(1), V(2), Inventory(3), I(4), Rec<bot_goal_t>(a[5]), F(6));
    case 537: return be->BotTouchingGoal(V(1), Goal(2));
    case 538: return be->BotItemGoalInVisButNotVisible(I(1), V(2), V(3), Goal(4));
    case 539: return be->BotGetLevelItemGoal(I(1), S(2), Goal(3));
    case 540: return FloatResult(be->BotAvoidGoalTime(I(1), I(2)));
    case 541: be->BotInitLevelItems(); return 0;
    case 542: be->BotUpdateEntityItems(); return 0;
    case 543: return be->BotLoadItemWeights(I(1), S(2));
    case 544: be->BotFreeItemWeights(I(1)); return 0;
    case 545: be->BotSaveGoalFuzzyLogic(I(1), S(2)); return 0;
    case 546: return be->BotAllocGoalState(I(1));
    case 547: be->BotFreeGoalState(I(1)); return 0;
    case 548: be->BotResetMoveState(I(1)); return 0;
    case 549: be->BotMoveToGoal(Need<bot_moveresult_t>(a[1], t), I(2), Goal(3), I(4)); return 0;
    case 550: return be->BotMoveInDirection(I(1), V(2), F(3), I(4));
    case 551: be->BotResetAvoidReach(I(1)); return 0;
    case 552: be->BotResetLastAvoidReach(I(1)); return 0;
    case 553: return be->BotReachabilityArea(V(1), I(2));
    case 554: return be->BotMovementViewTarget(I(1), Goal(2), I(3), F(4), V(5));
    case 555: return be->BotAllocMoveState();
    case 556: be->BotFreeMoveState(I(1)); return 0;
    case 557: be->BotInitMoveState(I(1), Need<bot_initmove_t>(a[2], t)); return 0;
    case 558: return be->BotChooseBestFightWeapon(I(1), Inventory(2));
    case 559: be->BotGetWeaponInfo(I(1), I(2), Need<weaponinfo_t>(a[3], t)); return 0;
    case 560: return be->BotLoadWeaponWeights(I(1), S(2));
    case 561: return be->BotAllocWeaponState();
    case 562: be->BotFreeWeaponState(I(1)); return 0;
    case 563: be->BotResetWeaponState(I(1)); return 0;
    case 564:
      // Word 1 is both the count given to the library and the length of the float array that is
      // checked; the selection comes back through the three separate ints.
      return be->GeneticParentsAndChildSelection(I(1), NeedArray<float>(a[2], I(1), t), Need<int>(a[3], t),
                                                 Need<int>(a[4], t), Need<int>(a[5], t));
    case 565: be->BotInterbreedGoalFuzzyLogic(I(1), I(2), I(3)); return 0;
    case 566: be->BotMutateGoalFuzzyLogic(I(1), F(2)); return 0;
    case 567: return be->BotGetNextCampSpotGoal(I(1), Goal(2));
    case 568: return be->BotGetMapLocationGoal(S(1), Goal(2));
    case 569: return be->BotNumInitialChats(I(1), S(2));
    case 570: be->BotGetChatMessage(I(1), Out(2, I(3)), I(3)); return 0;
    case 571: be->BotRemoveFromAvoidGoals(I(1), I(2)); return 0;
    case 572: return be->BotPredictVisiblePosition(V(1), I(2), Goal(3), I(4), V(5));
    case 573: be->BotSetAvoidGoalTime(I(1), I(2), F(3)); return 0;
    case 574: be->BotAddAvoidSpot(I(1), V(2), F(3), I(4)); return 0;
    case 575:
      return be->AAS_AlternativeRouteGoals(V(1), I(2), V(3), I(4), I(5), Array<aas_altroutegoal_t>(a[6], I(7), t),
                                           I(7), I(8));
    case 576:
      return be->AAS_PredictRoute(Need<aas_predictroute_t>(a[1], t), I(2), V(3), I(4), I(5), I(6), I(7), I(8), I(9),
                                  I(10), I(11));
    case 577: return be->AAS_PointReachabilityAreaIndex(VN(1));
    case 578: return be->PC_LoadSourceHandle(S(1));
    case 579: return be->PC_FreeSourceHandle(I(1));
    case 580: return be->PC_ReadTokenHandle(I(1), Need<pc_token_t>(a[2], t));
    // This trap carries no size for its text buffer, so a fixed 1024 bytes are required behind
    // word 2, and the library is expected to stay within them.
    case 581: return be->PC_SourceFileAndLine(I(1), Out(2, 1024), Need<int>(a[3], t));
    default: break;
  }
  // No return follows, so Com_Error must not come back from a drop.
  Com_Error(ERRLEVEL_DROP, "Bad game system trap: %ld", static_cast<long>(a[0]));
}

}  // namespace

// Gate in front of Forward: a number outside the bot ranges or a missing library ends here.
// Forward uses the export table without testing it, so it must not be entered by another way.
intptr_t SV_BotLibTrap(intptr_t *args) {
  intptr_t trap = args[0];
  // The number is compared at full width. With 64-bit words, 4294967596 would become 300 if it
  // were narrowed to int first; compared whole, it lies outside the ranges.
  bool botRange = (trap >= BOTLIB_LIBVAR_SET && trap <= BOTLIB_TEST) ||
                  (trap >= BOTLIB_AAS_FIRST && trap <= BOTLIB_AAS_LAST) ||
                  (trap >= BOTLIB_EA_FIRST && trap <= BOTLIB_EA_LAST) ||
                  (trap >= BOTLIB_AI_FIRST && trap <= BOTLIB_AI_LAST);
  if (!botRange) Com_Error(ERRLEVEL_DROP, "Bad game system trap: %ld", static_cast<long>(trap));
  if (!botlib_export) Com_Error(ERRLEVEL_DROP, "Game system trap %ld: no bot library", static_cast<long>(trap));
  return Forward(botlib_export, args);
}
