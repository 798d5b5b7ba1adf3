#pragma once
// The file functions minizip reads and writes archives through, on UTF-8 disk paths. Reading works
// on a read-only mapping of the whole archive (bounded copies, no seeks or buffer refills per
// entry); writing goes through stdio, reports stdio errors and makes the data durable at close
// (flush and fsync), so that a failed or short write reaches the writer's result codes.

struct zlib_filefunc64_def_s;

namespace IO::Zip
{
    void FillFileFunctions(zlib_filefunc64_def_s& functions, bool forWriting);
}
