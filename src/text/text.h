#pragma once
// The text layer: the types every other subsystem uses for names and text. Tags (eTag, eTags) name
// things and compare by hash; eFormat builds every message, log line and key; the conversions turn
// numbers, times and byte runs into text and back (into per-thread buffers, never failing loudly);
// the hashes, checksums and encodings fingerprint and carry bytes; XRnd::eRandomizer is the one
// random generator, with the synchronised "synced_global" for everything that changes a battle;
// eUnicodeString holds text a person reads or types, over ICU with UTF-16 positions; the value
// types (colours, typed console-variable access, curves, spreads, the reader-writer lock) and the
// small utilities (named parameters, content versions, ids, the rectangle packer, the cipher)
// round it off. Everything here may be used from any thread unless its header says otherwise.
//
// This header brings the everyday pieces. The others are included where needed: unicode_string.h,
// unicode_utils.h, segmentation.h, text_utils.h, translator.h (ICU-backed text); console_set.h,
// read_write_lock.h, parameters.h, content_version.h, uid_manager.h, rect_packer.h, cipher.h,
// file_writer.h, stream_text.h (forms over the file system's streams), inline_arena.h and
// object_pool.h (building blocks of other areas).
#include "text/byte_text.h"
#include "text/color.h"
#include "text/conversions.h"
#include "text/format.h"
#include "text/hash.h"
#include "text/md5.h"
#include "text/randomizer.h"
#include "text/tag.h"
#include "text/value_spread.h"
