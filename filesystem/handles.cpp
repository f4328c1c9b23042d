// The handle table and the operations on open handles: read, write, seek, tell, flush, close.
#include "filesystem/fs_local.h"

#include "core/common.h"

#include <cstdarg>

// Maps small integer handles to slots that hold either a stdio FILE or an open archive member, and
// runs the operations on them. A slot is free while both file and zip are null, so
// FS_HandleForFile reserves nothing: the opener must fill one of the two before another handle is
// requested. Handle 0 is never given out and stands for no file. Reads, seeks, tells and closes
// branch on inArchive, while writes go through FS_FileForHandle, which refuses members.
fileHandleSlot_t fsh[MAX_FILE_HANDLES];

fileHandle_t FS_HandleForFile(void) {
  for (int i = 1; i < MAX_FILE_HANDLES; i++) {
    if (!fsh[i].file && !fsh[i].zip) {
      // A failed open can leave a name behind in a free slot; zeroing here gives the new owner
      // clean fields.
      memset(&fsh[i], 0, sizeof(fsh[i]));
      return i;
    }
  }
  Com_Error(ERRLEVEL_DROP, "FS_HandleForFile: none free");
}

bool FS_ValidHandle(fileHandle_t f) {
  return f > 0 && f < MAX_FILE_HANDLES && (fsh[f].file || fsh[f].zip);
}

bool FS_IsModuleHandle(fileHandle_t f) { return FS_ValidHandle(f) && fsh[f].byMode; }

// Handles come from game modules too: nothing touches the table before this check.
static fileHandleSlot_t *FS_SlotForHandle(fileHandle_t f) {
  if (f < 1 || f >= MAX_FILE_HANDLES) {
    Com_Error(ERRLEVEL_DROP, "FS_FileForHandle: out of range");
  }
  if (!fsh[f].file && !fsh[f].zip) {
    Com_Error(ERRLEVEL_DROP, "FS_FileForHandle: NULL");
  }
  return &fsh[f];
}

FILE *FS_FileForHandle(fileHandle_t f) {
  if (f < 1 || f >= MAX_FILE_HANDLES) {
    Com_Error(ERRLEVEL_DROP, "FS_FileForHandle: out of range");
  }
  // Tested before the file pointer so that a member, whose file is null, gets the more precise
  // message.
  if (fsh[f].inArchive) {
    Com_Error(ERRLEVEL_DROP, "FS_FileForHandle: can't get FILE on zip file");
  }
  if (!fsh[f].file) {
    Com_Error(ERRLEVEL_DROP, "FS_FileForHandle: NULL");
  }
  return fsh[f].file;
}

int FS_fplength(FILE *h) {
  // The position is saved and restored, so measuring does not disturb whoever is reading or
  // writing the stream.
  long pos = ftell(h);
  fseek(h, 0, SEEK_END);
  long end = ftell(h);
  fseek(h, pos, SEEK_SET);
  return static_cast<int>(end);
}

int FS_filelength(fileHandle_t f) { return FS_fplength(FS_FileForHandle(f)); }

int FS_Read(void *buffer, int len, fileHandle_t f) {
  FS_CheckInit();
  if (!f) {
    return 0;
  }
  fileHandleSlot_t *slot = FS_SlotForHandle(f);
  if (len <= 0) {
    return 0;  // a negative count from a module must not become a huge unsigned one
  }
  if (slot->inArchive) {
    return FS_ZipRead(slot->zip, buffer, len);
  }
  byte *buf = static_cast<byte *>(buffer);
  int remaining = len;
  bool tried = false;
  while (remaining > 0) {
    size_t read = fread(buf, 1, static_cast<size_t>(remaining), slot->file);
    // One empty read is retried, the second ends the call. Asking for 10 bytes with 4 left reads
    // 4, then 0, then 0, and returns 10 - 6 = 4.
    if (read == 0) {
      if (tried) {
        return len - remaining;
      }
      tried = true;
    }
    remaining -= static_cast<int>(read);
    buf += read;
  }
  return len;
}

int FS_Write(const void *buffer, int len, fileHandle_t f) {
  FS_CheckInit();
  if (!f) {
    return 0;
  }
  FILE *file = FS_FileForHandle(f);
  if (len <= 0) {
    return 0;
  }
  const byte *buf = static_cast<const byte *>(buffer);
  int remaining = len;
  bool tried = false;
  while (remaining > 0) {
    size_t written = fwrite(buf, 1, static_cast<size_t>(remaining), file);
    // The same single retry as in FS_Read, but giving up returns 0 even if earlier rounds wrote
    // part of the data.
    if (written == 0) {
      if (tried) {
        Com_Printf("FS_Write: 0 bytes written\n");
        return 0;
      }
      tried = true;
    }
    remaining -= static_cast<int>(written);
    buf += written;
  }
  if (fsh[f].sync) {
    fflush(file);
  }
  return len;
}

void FS_Printf(fileHandle_t f, const char *fmt, ...) {
  char msg[MAXPRINTMSG];
  va_list args;
  va_start(args, fmt);
  // Longer text is cut to MAXPRINTMSG - 1 characters; FS_Write then gets the text without its
  // terminator.
  vsnprintf(msg, sizeof(msg), fmt, args);
  va_end(args);
  FS_Write(msg, static_cast<int>(strlen(msg)), f);
}

// A member cannot seek: it is decompressed forward to the target, from its start when the
// target lies behind the current position.
static int FS_SeekMember(fileHandleSlot_t *slot, fileHandle_t f, long offset, int origin) {
  int64_t current = FS_ZipTell(slot->zip);
  int64_t target;
  switch (origin) {
    case FSSEEK_SET:
      target = offset;
      break;
    case FSSEEK_CUR:
      target = current + offset;
      break;
    case FSSEEK_END:
      target = slot->zipLength + offset;
      break;
    default:
      if (offset >= 0) {
        Com_Error(ERRLEVEL_FATAL, "Bad origin in FS_Seek");
      }
      target = 0;
      break;
  }
  // At position 10, an FSSEEK_CUR offset of -50 gives -40, which becomes a rewind to 0.
  if (target < 0) {
    target = 0;
  }
  if (target == current) {
    return 0;
  }
  // The zipPos saved at open names the member to reopen. Going from 1000 back to 200 costs a
  // reopen and 200 bytes of reading.
  if (target < current) {
    FS_ZipCloseMember(slot->zip);
    if (!FS_ZipOpenMember(slot->zip, slot->zipPos)) {
      return -1;
    }
    current = 0;
  }
  // A target past the end still moves the position there: with zipLength 100 and target 150,
  // reading stops at 100 and the result is -1.
  int64_t end = target > slot->zipLength ? slot->zipLength : target;
  byte scratch[65536];
  while (current < end) {
    int64_t chunk = end - current;
    if (chunk > static_cast<int64_t>(sizeof(scratch))) {
      chunk = sizeof(scratch);
    }
    int read = FS_Read(scratch, static_cast<int>(chunk), f);
    // Without this exit a read that brings nothing would loop forever.
    if (read <= 0) {
      return -1;
    }
    current += read;
  }
  return target > slot->zipLength ? -1 : 0;
}

int FS_Seek(fileHandle_t f, long offset, int origin) {
  FS_CheckInit();
  fileHandleSlot_t *slot = FS_SlotForHandle(f);
  if (slot->inArchive) {
    return FS_SeekMember(slot, f, offset, origin);
  }
  FILE *file = FS_FileForHandle(f);
  int whence;
  switch (origin) {
    case FSSEEK_CUR:
      whence = SEEK_CUR;
      break;
    case FSSEEK_END:
      whence = SEEK_END;
      break;
    case FSSEEK_SET:
      whence = SEEK_SET;
      break;
    default:
      Com_Error(ERRLEVEL_FATAL, "Bad origin in FS_Seek");
  }
  return fseek(file, offset, whence);
}

int FS_FTell(fileHandle_t f) {
  fileHandleSlot_t *slot = FS_SlotForHandle(f);
  if (slot->inArchive) {
    return FS_ZipTell(slot->zip);
  }
  return static_cast<int>(ftell(slot->file));
}

void FS_Flush(fileHandle_t f) {
  if (!f) {
    return;
  }
  fileHandleSlot_t *slot = FS_SlotForHandle(f);
  if (!slot->inArchive) {
    fflush(slot->file);
  }
}

// Switches buffering off for the rest of the stream's life. The C library allows setvbuf only
// before other operations on the stream, so call it right after the open.
void FS_ForceFlush(fileHandle_t f) { setvbuf(FS_FileForHandle(f), nullptr, _IONBF, 0); }

void FS_FCloseFile(fileHandle_t f) {
  FS_CheckInit();
  if (f) {
    FS_CloseSlot(f);
  }
}

void FS_CloseSlot(fileHandle_t f) {
  fileHandleSlot_t *slot = FS_SlotForHandle(f);
  if (slot->inArchive) {
    FS_ZipCloseMember(slot->zip);
    // A unique slot owns its archive handle and closes it; otherwise the handle belongs to the
    // pak_t and must stay open for other users.
    if (slot->unique) {
      FS_ZipClose(slot->zip);
    }
  } else {
    fclose(slot->file);
  }
  memset(slot, 0, sizeof(*slot));
}
