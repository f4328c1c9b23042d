// The event journal: every real event fetched is recorded to journal.dat, or replayed from it.
//
// A record is six 32-bit words in the host's byte order (time, type, value, value2, pointer
// length, the data's address at recording time or 0), then the pointer length's bytes of data.
// The files carry no marker of byte order or word size: they replay on the host that made them.
#include <cstring>

#include "core/common.h"
#include "engine/config.h"
#include "engine/engine.h"
#include "filesystem/filesystem.h"

static void Com_EncodeJournalRecord(const systemEvent_t &ev, int32_t words[6]) {
  words[0] = ev.time;
  words[1] = ev.type;
  words[2] = ev.value;
  words[3] = ev.value2;
  words[4] = ev.ptrLength;
  // Only informative (it is never read back); the low half of a 64-bit address.
  words[5] = static_cast<int32_t>(reinterpret_cast<uintptr_t>(ev.ptr));
}

static systemEvent_t Com_ReadJournalEvent(void) {
  int32_t words[6];
  if (FS_Read(words, JOURNAL_RECORD_BYTES, com_journalFile) != JOURNAL_RECORD_BYTES) {
    Com_Error(ERRLEVEL_FATAL, "Error reading from journal file");
  }
  systemEvent_t ev{};
  ev.time = words[0];
  ev.type = static_cast<sysEventType_t>(words[1]);
  ev.value = words[2];
  ev.value2 = words[3];
  ev.ptrLength = words[4];
  if (ev.ptrLength < 0) Com_Error(ERRLEVEL_FATAL, "Error reading from journal file");
  if (ev.ptrLength) {
    ev.ptr = Z_Malloc(ev.ptrLength);
    if (FS_Read(ev.ptr, ev.ptrLength, com_journalFile) != ev.ptrLength) {
      Z_Free(ev.ptr);
      Com_Error(ERRLEVEL_FATAL, "Error reading from journal file");
    }
  }
  return ev;
}

static void Com_WriteJournalEvent(const systemEvent_t &ev) {
  int32_t words[6];
  Com_EncodeJournalRecord(ev, words);
  if (FS_Write(words, JOURNAL_RECORD_BYTES, com_journalFile) != JOURNAL_RECORD_BYTES) {
    Com_Error(ERRLEVEL_FATAL, "Error writing to journal file");
  }
  if (ev.ptrLength && FS_Write(ev.ptr, ev.ptrLength, com_journalFile) != ev.ptrLength) {
    Com_Error(ERRLEVEL_FATAL, "Error writing to journal file");
  }
}

static int Com_JournalMode(void) { return com_journal ? com_journal->integer : 0; }

systemEvent_t Com_GetRealEvent(void) {
  int mode = Com_JournalMode();
  if (mode == 2 && com_journalFile) return Com_ReadJournalEvent();
  systemEvent_t ev = Com_GetSystemEvent();
  if (mode == 1 && com_journalFile) Com_WriteJournalEvent(ev);
  return ev;
}

void Com_InitJournaling(void) {
  // Only the command line can turn the journal on: the variable is init-only.
  Com_StartupVariable("journal");
  com_journal = Cvar_Get("journal", "0", CVAR_INIT);
  int mode = com_journal->integer;
  if (!mode) return;

  if (mode == 1) {
    Com_Printf("Journaling events\n");
    com_journalFile = FS_FOpenFileWrite("journal.dat");
    com_journalDataFile = FS_FOpenFileWrite("journaldata.dat");
  } else if (mode == 2) {
    Com_Printf("Replaying journaled events\n");
    FS_FOpenFileRead("journal.dat", &com_journalFile, true);
    FS_FOpenFileRead("journaldata.dat", &com_journalDataFile, true);
  }

  if (!com_journalFile || !com_journalDataFile) {
    Cvar_Set("journal", "0");
    if (com_journalFile) FS_FCloseFile(com_journalFile);
    if (com_journalDataFile) FS_FCloseFile(com_journalDataFile);
    com_journalFile = 0;
    com_journalDataFile = 0;
    Com_Printf("Couldn't open journal files\n");
  }
}

void Com_ShutdownJournal(void) {
  if (com_journalFile) {
    FS_FCloseFile(com_journalFile);
    com_journalFile = 0;
  }
}
