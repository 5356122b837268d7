// OpenSSL BIO kinds over the program's own standard streams and byte vectors.
#pragma once

#include "sign/Bytes.hpp"

#include <iosfwd>
#include <vector>

typedef struct bio_st BIO;

namespace quolen::sign {

/// BIO control codes of the adapters (command of BIO_ctrl, target as its pointer).
constexpr int BIO_CTRL_SET_INPUT_STREAM = 1001;  ///< "std_stream_adapter": std::istream*
constexpr int BIO_CTRL_SET_OUTPUT_STREAM = 1002; ///< "std_stream_adapter": std::ostream*
constexpr int BIO_CTRL_SET_VECTOR = 1003;        ///< "std_vector_stream_adapter": std::vector<char>*

/// The BIO type of both adapters (a source/sink).
constexpr int BIO_TYPE_STD_ADAPTER = 0x432;

/**
 * A new uninitialised "std_stream_adapter" BIO; reads and writes fail until a
 * stream is set with the control codes above. The caller frees it with BIO_free;
 * the streams are never owned.
 * @throws ArchiveException when OpenSSL cannot allocate it.
 */
BIO* newStreamAdapterBio();

/// A new uninitialised "std_vector_stream_adapter" BIO (see newStreamAdapterBio).
BIO* newVectorAdapterBio();

/// A stream adapter BIO already bound to in and/or out (either may be null).
BIO* newStreamAdapterBio(std::istream* in, std::ostream* out);

/// A vector adapter BIO already bound to vector: writes append, reads copy from its start.
BIO* newVectorAdapterBio(std::vector<char>* vector);

/**
 * A new "std_bytes_sink" BIO bound to bytes, which must outlive it: writes
 * append, reads are unsupported. What OpenSSL writes lands in the caller's
 * byte vector directly, with no second copy.
 * @throws ArchiveException when OpenSSL cannot allocate it.
 */
BIO* newBytesSinkBio(Bytes* bytes);

} // namespace quolen::sign
