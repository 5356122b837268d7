// BIO methods over std streams and byte vectors, created once per process.
#include "sign/BioAdapters.hpp"

#include "sign/OpenSslError.hpp"
#include "sign/OpenSslTypes.hpp"

#include <algorithm>
#include <climits>
#include <cstring>
#include <istream>
#include <mutex>
#include <ostream>

namespace quolen::sign {

namespace {

// The two streams of one stream adapter BIO, set apart by their control codes; neither is owned.
struct StreamPair {
    std::istream* in = nullptr;
    std::ostream* out = nullptr;
};

// gets() fills at most size - 1 bytes and terminates them, so callers that
// treat the buffer as a C string never read past what was written.
int lengthBeforeNul(const char* buffer, int length)
{
    // Returns the count up to the first NUL, or length when the bytes hold none.
    const void* nul = std::memchr(buffer, '\0', static_cast<std::size_t>(length));
    return nul == nullptr ? length : static_cast<int>(static_cast<const char*>(nul) - buffer);
}

int streamWrite(BIO* bio, const char* data, int length)
{
    // A BIO with no streams set, or only the other direction set, fails with -1.
    auto* pair = static_cast<StreamPair*>(BIO_get_data(bio));
    if (data == nullptr || length < 0 || pair == nullptr || pair->out == nullptr) {
        return -1;
    }
    // Reports the whole length unless the stream entered a failed state; a partial write is never
    // counted.
    pair->out->write(data, length);
    return pair->out->fail() ? -1 : length;
}

int streamPuts(BIO* bio, const char* text)
{
    return text == nullptr ? -1 : streamWrite(bio, text, static_cast<int>(std::strlen(text)));
}

int streamRead(BIO* bio, char* buffer, int length)
{
    auto* pair = static_cast<StreamPair*>(BIO_get_data(bio));
    if (buffer == nullptr || length < 0 || pair == nullptr || pair->in == nullptr) {
        return -1;
    }
    // Returns what was actually extracted: near the stream's end this is fewer than length, down
    // to 0.
    pair->in->read(buffer, length);
    return static_cast<int>(pair->in->gcount());
}

int streamGets(BIO* bio, char* buffer, int size)
{
    if (buffer == nullptr || size <= 0) {
        return -1;
    }
    // Reads a block of size - 1 bytes, not one line, keeping room for the terminating NUL.
    const int read = streamRead(bio, buffer, size - 1);
    if (read < 0) {
        return -1;
    }
    buffer[read] = '\0';
    return lengthBeforeNul(buffer, read);
}

long streamCtrl(BIO* bio, int command, long, void* pointer)
{
    auto* pair = static_cast<StreamPair*>(BIO_get_data(bio));
    if (pair == nullptr) {
        return 0;
    }
    // Setting either stream marks the BIO initialised; any other command, flushing included,
    // returns 0.
    if (command == BIO_CTRL_SET_INPUT_STREAM) {
        pair->in = static_cast<std::istream*>(pointer);
    } else if (command == BIO_CTRL_SET_OUTPUT_STREAM) {
        pair->out = static_cast<std::ostream*>(pointer);
    } else {
        return 0;
    }
    BIO_set_init(bio, 1);
    return 1;
}

int streamCreate(BIO* bio)
{
    BIO_set_init(bio, 0);
    // A failed allocation leaves null data and returns 0, so BIO_new fails instead of giving back
    // a BIO without its pair.
    BIO_set_data(bio, new (std::nothrow) StreamPair());
    return BIO_get_data(bio) != nullptr ? 1 : 0;
}

int streamDestroy(BIO* bio)
{
    if (bio == nullptr) {
        return 0;
    }
    // Only the pair is deleted; the streams belong to the caller.
    delete static_cast<StreamPair*>(BIO_get_data(bio));
    BIO_set_data(bio, nullptr);
    BIO_set_init(bio, 0);
    return 1;
}

// Appends to the vector the BIO holds, a std::vector<char> or Bytes.
template <typename Vector>
int vectorWrite(BIO* bio, const char* data, int length)
{
    // The BIO data is the caller's vector itself; nothing is copied into the BIO or owned by it.
    auto* vector = static_cast<Vector*>(BIO_get_data(bio));
    if (data == nullptr || length < 0 || vector == nullptr) {
        return -1;
    }
    const auto* first = reinterpret_cast<const typename Vector::value_type*>(data);
    // Each write appends: two writes of 3 bytes leave 6 more bytes at the end.
    vector->insert(vector->end(), first, first + length);
    return length;
}

template <typename Vector>
int vectorPuts(BIO* bio, const char* text)
{
    return text == nullptr ? -1 : vectorWrite<Vector>(bio, text, static_cast<int>(std::strlen(text)));
}

// Copies from the vector's start on every call: the adapter keeps no read position.
int vectorRead(BIO* bio, char* buffer, int length)
{
    // Only the vector adapter has a read function, so its data is always a std::vector<char>.
    auto* vector = static_cast<std::vector<char>*>(BIO_get_data(bio));
    if (buffer == nullptr || length < 0 || vector == nullptr) {
        return -1;
    }
    // Reads at most the vector's size, always from its start, so repeated reads return the same
    // bytes.
    const std::size_t count = std::min(static_cast<std::size_t>(length), vector->size());
    std::copy_n(vector->begin(), count, buffer);
    return static_cast<int>(count);
}

int vectorGets(BIO* bio, char* buffer, int size)
{
    if (buffer == nullptr || size <= 0) {
        return -1;
    }
    const int read = vectorRead(bio, buffer, size - 1);
    if (read < 0) {
        return -1;
    }
    buffer[read] = '\0';
    return lengthBeforeNul(buffer, read);
}

long vectorCtrl(BIO* bio, int command, long, void* pointer)
{
    if (command != BIO_CTRL_SET_VECTOR) {
        return 0;
    }
    // The pointer becomes the BIO data unchecked: a null vector still marks it initialised, and
    // its reads and writes then return -1.
    BIO_set_data(bio, pointer);
    BIO_set_init(bio, 1);
    return 1;
}

int vectorCreate(BIO* bio)
{
    BIO_set_init(bio, 0);
    // Data stays null until the control code or newBytesSinkBio binds a vector.
    BIO_set_data(bio, nullptr);
    return 1;
}

int vectorDestroy(BIO* bio)
{
    if (bio == nullptr) {
        return 0;
    }
    // Only unbinds: the vector belongs to the caller.
    BIO_set_data(bio, nullptr);
    BIO_set_init(bio, 0);
    return 1;
}

BIO_METHOD* makeMethod(const char* name, int (*write)(BIO*, const char*, int), int (*puts)(BIO*, const char*),
                       int (*read)(BIO*, char*, int), int (*gets)(BIO*, char*, int),
                       long (*ctrl)(BIO*, int, long, void*), int (*create)(BIO*), int (*destroy)(BIO*))
{
    // A null method here makes newBio throw, since BIO_new is then never called.
    BIO_METHOD* method = BIO_meth_new(BIO_TYPE_STD_ADAPTER, name);
    if (method == nullptr) {
        return nullptr;
    }
    BIO_meth_set_write(method, write);
    BIO_meth_set_puts(method, puts);
    // OpenSSL calls a read function through a wrapper once one is set, null or
    // not: without one, reads fail as unsupported instead.
    if (read != nullptr) {
        BIO_meth_set_read(method, read);
    }
    BIO_meth_set_gets(method, gets);
    BIO_meth_set_ctrl(method, ctrl);
    BIO_meth_set_create(method, create);
    BIO_meth_set_destroy(method, destroy);
    return method;
}

const BIO_METHOD* streamMethod()
{
    // A function-local static is built once, even when first calls come from several threads at
    // once, and BioMethodPtr frees it at process exit.
    static const BioMethodPtr method(makeMethod("std_stream_adapter", streamWrite, streamPuts, streamRead, streamGets,
                                                streamCtrl, streamCreate, streamDestroy));
    return method.get();
}

const BIO_METHOD* vectorMethod()
{
    static const BioMethodPtr method(makeMethod("std_vector_stream_adapter", vectorWrite<std::vector<char>>,
                                                vectorPuts<std::vector<char>>, vectorRead, vectorGets, vectorCtrl,
                                                vectorCreate, vectorDestroy));
    return method.get();
}

// Bound once at creation: no control code sets anything, flushing included.
long bytesSinkCtrl(BIO*, int, long, void*)
{
    return 0;
}

const BIO_METHOD* bytesSinkMethod()
{
    // No read or gets function: the sink only takes writes.
    static const BioMethodPtr method(makeMethod("std_bytes_sink", vectorWrite<Bytes>, vectorPuts<Bytes>, nullptr,
                                                nullptr, bytesSinkCtrl, vectorCreate, vectorDestroy));
    return method.get();
}

BIO* newBio(const BIO_METHOD* method)
{
    BIO* bio = method != nullptr ? BIO_new(method) : nullptr;
    // A failed method or a failed BIO allocation both end here as an exception.
    throwOpenSslError(bio == nullptr, "BIO_new", "Memory allocation failure");
    return bio;
}

} // namespace

BIO* newStreamAdapterBio()
{
    return newBio(streamMethod());
}

BIO* newVectorAdapterBio()
{
    return newBio(vectorMethod());
}

BIO* newStreamAdapterBio(std::istream* in, std::ostream* out)
{
    BIO* bio = newStreamAdapterBio();
    // Only the streams given are set; with both null the BIO stays uninitialised.
    if (in != nullptr) {
        BIO_ctrl(bio, BIO_CTRL_SET_INPUT_STREAM, 0, in);
    }
    if (out != nullptr) {
        BIO_ctrl(bio, BIO_CTRL_SET_OUTPUT_STREAM, 0, out);
    }
    return bio;
}

BIO* newVectorAdapterBio(std::vector<char>* vector)
{
    BIO* bio = newVectorAdapterBio();
    BIO_ctrl(bio, BIO_CTRL_SET_VECTOR, 0, vector);
    return bio;
}

BIO* newBytesSinkBio(Bytes* bytes)
{
    BIO* bio = newBio(bytesSinkMethod());
    // Bound directly, since this kind's control function sets nothing.
    BIO_set_data(bio, bytes);
    BIO_set_init(bio, 1);
    return bio;
}

} // namespace quolen::sign
