#pragma once
// eFileWriter: the holder of an output stream that is either borrowed (the caller keeps it) or
// opened and owned (closed and deleted by Close or the writer's end). The streams belong to the
// file system layer, so the operations are defined there (data layer).
#include <cstdint>

namespace IO { class eStream; }
class eResourceName;

class eFileWriter
{
public:
    eFileWriter() = default;
    ~eFileWriter() { Close(); }
    eFileWriter(const eFileWriter&) = delete;
    eFileWriter& operator=(const eFileWriter&) = delete;

    void Borrow(IO::eStream* stream) { Wrap(stream, false); }
    void Wrap(IO::eStream* stream, bool owned);
    // Opens a file stream on the resource name with the mode and owns it; false when it failed.
    bool Open(const eResourceName& name, uint16_t mode);
    // Deletes an owned stream (flushing and closing its file); a borrowed one is left alone.
    void Close();

    IO::eStream* Stream() const { return stream; }
    bool IsOwned() const { return owned; }

private:
    bool owned = false;
    IO::eStream* stream = nullptr;
};
