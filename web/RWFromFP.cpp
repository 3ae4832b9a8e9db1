// SDL_RWFromFP for the web build, whose SDL port declares it but has none:
// an SDL_RWops over a stdio stream, closing the stream when asked to.
#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <new>

namespace {
// The stream and whether closing the SDL_RWops closes it.
struct Stream {
    FILE* fp;
    bool autoclose;
};

FILE* streamOf(SDL_RWops* rw)
{
    return static_cast<Stream*>(rw->hidden.unknown.data1)->fp;
}

long seekStream(SDL_RWops* rw, long offset, int whence)
{
    if (std::fseek(streamOf(rw), offset, whence) != 0) {
        SDL_SetError("Error seeking in datastream");
        return -1;
    }
    return std::ftell(streamOf(rw));
}

size_t readStream(SDL_RWops* rw, void* ptr, size_t size, size_t maxnum)
{
    const size_t n = std::fread(ptr, size, maxnum, streamOf(rw));
    if (n == 0 && std::ferror(streamOf(rw)))
        SDL_SetError("Error reading from datastream");
    return n;
}

size_t writeStream(SDL_RWops* rw, const void* ptr, size_t size, size_t num)
{
    const size_t n = std::fwrite(ptr, size, num, streamOf(rw));
    if (n == 0 && std::ferror(streamOf(rw)))
        SDL_SetError("Error writing to datastream");
    return n;
}

int closeStream(SDL_RWops* rw)
{
    Stream* stream = static_cast<Stream*>(rw->hidden.unknown.data1);
    const int status = stream->autoclose && std::fclose(stream->fp) != 0 ? -1 : 0;
    delete stream;
    std::free(rw);
    return status;
}
}  // namespace

extern "C" SDL_RWops* SDL_RWFromFP(void* fp, SDL_bool autoclose)   // the header gives void*
{
    // The port's SDL_AllocRW is a stub that throws: the record is allocated here.
    SDL_RWops* rw = static_cast<SDL_RWops*>(std::calloc(1, sizeof(SDL_RWops)));
    Stream* stream = rw ? new (std::nothrow) Stream{static_cast<FILE*>(fp), autoclose == SDL_TRUE} : nullptr;
    if (!stream) {
        std::free(rw);
        SDL_SetError("Out of memory");
        return nullptr;
    }
    rw->seek = seekStream;
    rw->read = readStream;
    rw->write = writeStream;
    rw->close = closeStream;
    rw->hidden.unknown.data1 = stream;
    return rw;
}
