// eFileWriter (declared in text/file_writer.h) needs the file streams of this layer.
#include "io/file_stream.h"
#include "text/file_writer.h"

void eFileWriter::Wrap(IO::eStream* target, bool own)
{
    Close();
    stream = target;
    owned = own;
}

bool eFileWriter::Open(const eResourceName& name, uint16_t mode)
{
    Close();
    auto* file = new IO::eFileStream(name, mode);
    stream = file;
    owned = true;
    return file->IsOpen();
}

void eFileWriter::Close()
{
    if (owned && stream)
        delete stream;
    stream = nullptr;
    owned = false;
}
