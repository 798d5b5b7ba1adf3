#include "base/file_compression.h"

#include <climits>
#include <cstdio>
#include <vector>
#include <zlib.h>

namespace Core
{
    bool GzipFile(const std::string& source, const std::string& destination, size_t chunkSize)
    {
        std::FILE* in = std::fopen(source.c_str(), "rb");
        if (!in)
            return false;
        gzFile out = gzopen(destination.c_str(), "wb");
        if (!out)
        {
            std::fclose(in);
            return false;
        }
        std::vector<char> chunk(chunkSize ? chunkSize : 4096);
        bool ok = true;
        size_t n;
        while ((n = std::fread(chunk.data(), 1, chunk.size(), in)) > 0)
            ok = ok && gzwrite(out, chunk.data(), static_cast<unsigned>(n)) == static_cast<int>(n);
        std::fclose(in);
        return gzclose(out) == Z_OK && ok;
    }

    bool GunzipFile(const std::string& source, const std::string& destination, size_t chunkSize)
    {
        gzFile in = gzopen(source.c_str(), "rb");
        if (!in)
            return false;
        std::FILE* out = std::fopen(destination.c_str(), "wb");
        if (!out)
        {
            gzclose(in);
            return false;
        }
        std::vector<char> chunk(chunkSize ? chunkSize : 4096);
        bool ok = true;
        int n;
        while ((n = gzread(in, chunk.data(), static_cast<unsigned>(chunk.size()))) > 0)
            ok = ok && std::fwrite(chunk.data(), 1, static_cast<size_t>(n), out) == static_cast<size_t>(n);
        ok = ok && n == 0;
        gzclose(in);
        return std::fclose(out) == 0 && ok;
    }

    bool DeflateBytes(const void* bytes, size_t count, int level, std::string& destination)
    {
        if (count == 0)
            return true;
        z_stream stream{};
        if (deflateInit(&stream, level) != Z_OK)
            return false;
        stream.next_in = static_cast<Bytef*>(const_cast<void*>(bytes));
        stream.avail_in = static_cast<uInt>(count);
        unsigned char piece[4096];
        int result;
        do
        {
            stream.next_out = piece;
            stream.avail_out = sizeof piece;
            result = deflate(&stream, Z_FINISH);
            destination.append(reinterpret_cast<char*>(piece), sizeof piece - stream.avail_out);
        } while (result == Z_OK || (result == Z_BUF_ERROR && stream.avail_out == 0));
        deflateEnd(&stream);
        return result == Z_STREAM_END;
    }

    bool InflateBytes(const void* bytes, size_t count, size_t limit, std::string& destination)
    {
        if (count == 0)
            return true;
        if (count > UINT_MAX)
            return false;
        z_stream stream{};
        if (inflateInit(&stream) != Z_OK)
            return false;
        stream.next_in = static_cast<Bytef*>(const_cast<void*>(bytes));
        stream.avail_in = static_cast<uInt>(count);
        const size_t start = destination.size();
        unsigned char piece[4096];
        int result;
        bool withinLimit = true;
        do
        {
            stream.next_out = piece;
            stream.avail_out = sizeof piece;
            result = inflate(&stream, Z_NO_FLUSH);
            size_t produced = sizeof piece - stream.avail_out;
            if (produced > limit - (destination.size() - start))
            {
                withinLimit = false;
                break;
            }
            destination.append(reinterpret_cast<char*>(piece), produced);
        } while (result == Z_OK);
        inflateEnd(&stream);
        if (withinLimit && result == Z_STREAM_END)
            return true;
        destination.resize(start);
        return false;
    }
}
