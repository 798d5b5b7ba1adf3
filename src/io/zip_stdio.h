#pragma once
// The file functions minizip reads and writes archives through: stdio with a 16 KiB buffer, paths
// as UTF-8 disk paths. Writing reports stdio errors and makes the data durable at close (flush and
// fsync), so that a failed or short write reaches the writer's result codes.

struct zlib_filefunc64_def_s;

namespace IO::Zip
{
    void FillFileFunctions(zlib_filefunc64_def_s& functions, bool forWriting);
}
