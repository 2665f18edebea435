// The exported calls that write a model to a model file and read it back.
#include <cerrno>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "error/last_error.h"
#include "model/model_file.h"
#include "model/model_kind.h"

using varnholt::ModelError;
using varnholt::set_last_error;

namespace {

// Sections go out in the order decoded takes them back: the kind's own, then the frame.
std::vector<unsigned char> encoded(const VarnholtModel &model)
{
    varnholt::ModelWriter writer(model.kind->code, model.parameter);
    model.body->write(writer);
    // Only a world-frame model gets this section; for a sensor-frame one its absence is enough,
    // since ModelBody's frame starts as sensor.
    if (model.body->frame == VARNHOLT_FRAME_WORLD) {
        writer.begin_section("FRAM");
        writer.u32(VARNHOLT_FRAME_WORLD);
        writer.end_section();
    }
    return writer.finish();
}

// Refuses by throwing ModelError, which the exported callers turn into the last error. The caller
// owns the returned handle.
VarnholtModel *decoded(const unsigned char *bytes, std::size_t size)
{
    // Tested before the reader is made, as bytes may be null here: varnholt_model_decode lets a
    // null buffer of size 0 through.
    if (size == 0) throw ModelError("not a model file: it is empty");
    varnholt::ModelReader reader(bytes, size);
    const varnholt::ModelKind *kind = varnholt::model_kind(reader.kind());
    if (!kind) throw ModelError("the model file holds a model of unknown kind " + std::to_string(reader.kind()));
    // Tested before read, so that the kind's reader gets only a parameter the kind accepts.
    if (const char *why = kind->refuse(reader.parameter()))
        throw ModelError("damaged model file: " + std::string(why) + ", not " + std::to_string(reader.parameter()));
    // Held by unique_ptr until release, so that a throw while reading the sections frees the
    // half-built model.
    auto model = std::make_unique<VarnholtModel>();
    model->kind = kind;
    model->parameter = reader.parameter();
    model->body = kind->read(reader, reader.parameter());
    // What is left after the kind's sections is read as the frame. World is the one value
    // accepted; even a stored sensor frame is reported as damage.
    if (reader.more_sections()) {
        reader.begin_section("FRAM");
        const std::uint32_t frame = reader.u32();
        if (frame != VARNHOLT_FRAME_WORLD) reader.damaged("unknown orientation frame " + std::to_string(frame));
        reader.end_section();
        model->body->frame = VARNHOLT_FRAME_WORLD;
    }
    reader.finish();
    return model.release();
}

// Closes the file on every way out of varnholt_model_load, also when growing the buffer or decoded
// throws.
struct FileCloser {
    std::FILE *file;
    ~FileCloser()
    {
        if (file) std::fclose(file);
    }
};

}  // namespace

// Returns the full encoded size even when nothing is copied, so a caller can ask with a null
// buffer first. A 900-byte model with size 500 leaves the buffer untouched and returns 900; 0
// means failure.
extern "C" size_t varnholt_model_encode(const VarnholtModel *model, void *buffer, size_t size)
{
    if (!model) {
        set_last_error("no model (NULL)");
        return 0;
    }
    try {
        const std::vector<unsigned char> bytes = encoded(*model);
        if (buffer && size >= bytes.size()) std::memcpy(buffer, bytes.data(), bytes.size());
        return bytes.size();
    } catch (const std::bad_alloc &) {
        set_last_error("cannot encode the model: out of memory");
        return 0;
    }
}

extern "C" VarnholtModel *varnholt_model_decode(const void *buffer, size_t size)
{
    if (!buffer && size > 0) {
        set_last_error("no model file contents (NULL)");
        return nullptr;
    }
    try {
        return decoded(static_cast<const unsigned char *>(buffer), size);
    } catch (const ModelError &error) {
        set_last_error(error.what());
    } catch (const std::bad_alloc &) {
        set_last_error("cannot load the model: out of memory");
    }
    return nullptr;
}

extern "C" int varnholt_model_save(const VarnholtModel *model, const char *path)
{
    if (!model || !path) {
        set_last_error(!model ? "no model (NULL)" : "no file name (NULL)");
        return 0;
    }
    try {
        // Encoded before fopen, because mode wb empties an existing file: running out of memory
        // here leaves the old one as it was.
        const std::vector<unsigned char> bytes = encoded(*model);
        std::FILE *file = std::fopen(path, "wb");
        if (!file) {
            const int error = errno;
            set_last_error(std::string(path) + ": cannot create: " + std::strerror(error));
            return 0;
        }
        const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
        // Kept before fclose can overwrite it. fclose runs even after a short write, and its
        // result counts too, since buffered bytes may fail only when flushed there.
        const int error = errno;
        if (std::fclose(file) != 0 || !written) {
            set_last_error(std::string(path) + ": cannot write: " + std::strerror(written ? errno : error));
            return 0;
        }
        return 1;
    } catch (const std::bad_alloc &) {
        set_last_error("cannot save the model: out of memory");
        return 0;
    }
}

extern "C" VarnholtModel *varnholt_model_load(const char *path)
{
    if (!path) {
        set_last_error("no file name (NULL)");
        return nullptr;
    }
    try {
        std::FILE *file = std::fopen(path, "rb");
        if (!file) {
            const int error = errno;
            set_last_error(std::string(path) + ": cannot open: " + std::strerror(error));
            return nullptr;
        }
        FileCloser closer{file};
        std::vector<unsigned char> bytes;
        unsigned char chunk[1 << 16];
        std::size_t got;
        while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) bytes.insert(bytes.end(), chunk, chunk + got);
        // fread returns 0 both at the end of the file and on an error; without this test a partly
        // read file would go on to decoded.
        if (std::ferror(file)) {
            const int error = errno;
            set_last_error(std::string(path) + ": cannot read: " + std::strerror(error));
            return nullptr;
        }
        return decoded(bytes.data(), bytes.size());
    } catch (const ModelError &error) {
        set_last_error(std::string(path) + ": " + error.what());
    } catch (const std::bad_alloc &) {
        set_last_error(std::string(path) + ": cannot load the model: out of memory");
    }
    return nullptr;
}

// Looks at the first 8 bytes only, so 1 does not promise that loading will succeed. Failing to
// open or a shorter file gives 0 and sets no last error.
extern "C" int varnholt_is_model_file(const char *path)
{
    if (!path) return 0;
    std::FILE *file = std::fopen(path, "rb");
    if (!file) return 0;
    unsigned char start[8];
    const bool model = std::fread(start, 1, 8, file) == 8 && varnholt::has_model_signature(start);
    std::fclose(file);
    return model ? 1 : 0;
}
