#include "protocol/chunker.h"

#include <cstring>

namespace protocol {

namespace {

int degree(std::uint64_t polynomial) {
  int bits = -1;
  while (polynomial != 0) {
    ++bits;
    polynomial >>= 1;
  }
  return bits;
}

std::uint64_t modulo(std::uint64_t value, std::uint64_t polynomial) {
  const int divisor = degree(polynomial);
  for (int top = degree(value); top >= divisor; top = degree(value)) {
    value ^= polynomial << (top - divisor);
  }
  return value;
}

std::uint64_t appendByte(std::uint64_t hash, unsigned char byte, std::uint64_t polynomial) {
  return modulo((hash << 8) | byte, polynomial);
}

}  // namespace

Chunker::Chunker(const ChunkSizes& sizes, std::uint64_t polynomial)
    : sizes_(sizes),
      splitMask_((std::uint64_t{1} << sizes.averageBits) - 1),
      polShift_(static_cast<unsigned>(degree(polynomial) - 8)) {
  // out_[b]: the fingerprint of b followed by a window's worth of zeros less one, which
  // cancels b as it leaves the window.
  for (unsigned b = 0; b < 256; ++b) {
    std::uint64_t hash = appendByte(0, static_cast<unsigned char>(b), polynomial);
    for (std::size_t i = 0; i + 1 < kWindowSize; ++i) hash = appendByte(hash, 0, polynomial);
    out_[b] = hash;
  }
  // mod_[b]: reduces by the polynomial the 8 bits that shifting pushed past its degree, and
  // clears them, in one exclusive or.
  const int k = degree(polynomial);
  for (std::uint64_t b = 0; b < 256; ++b) {
    mod_[b] = modulo(b << k, polynomial) | (b << k);
  }
  startChunk();
}

void Chunker::startChunk() {
  std::memset(window_, 0, sizeof window_);
  windowPos_ = 0;
  digest_ = slide(0, 1);
  count_ = 0;
  // The bytes before the last window's worth under `min` cannot end a chunk, nor reach the
  // fingerprint at the first possible cut.
  skip_ = sizes_.min > kWindowSize ? sizes_.min - kWindowSize : 0;
}

std::uint64_t Chunker::slide(std::uint64_t digest, unsigned char in) {
  const unsigned char leaving = window_[windowPos_];
  window_[windowPos_] = in;
  windowPos_ = (windowPos_ + 1) % kWindowSize;
  digest ^= out_[leaving];
  const std::uint64_t top = digest >> polShift_;
  return ((digest << 8) | in) ^ mod_[top];
}

static_assert((Chunker::kWindowSize & (Chunker::kWindowSize - 1)) == 0,
              "the window wraps by a mask");

void Chunker::feed(const unsigned char* bytes, std::size_t count,
                   std::vector<std::uint32_t>& lengths) {
  while (count > 0) {
    std::uint32_t length = 0;
    const std::size_t taken = feedToCut(bytes, count, length);
    if (length != 0) lengths.push_back(length);
    bytes += taken;
    count -= taken;
  }
}

std::size_t Chunker::feedToCut(const unsigned char* bytes, std::size_t count,
                               std::uint32_t& length) {
  length = 0;
  const unsigned char* const begin = bytes;
  const unsigned char* const end = bytes + count;
  if (skip_ > 0) {
    const std::size_t passed = count < skip_ ? count : static_cast<std::size_t>(skip_);
    skip_ -= passed;
    count_ += passed;
    bytes += passed;
  }
  // Locals, so that the stores into the window (bytes, which may alias anything) do not send
  // the fingerprint and the position back to memory on every byte.
  std::uint64_t digest = digest_;
  std::uint64_t added = count_;
  std::size_t position = windowPos_;
  unsigned char* const window = window_;
  const std::uint64_t* const out = out_;
  const std::uint64_t* const mod = mod_;
  const unsigned shift = polShift_;
  const std::uint64_t mask = splitMask_;
  const std::uint64_t min = sizes_.min;
  const std::uint64_t max = sizes_.max;
  while (bytes != end) {
    const unsigned char in = *bytes++;
    digest ^= out[window[position]];
    window[position] = in;
    position = (position + 1) & (kWindowSize - 1);
    digest = ((digest << 8) | in) ^ mod[digest >> shift];
    ++added;
    if (((digest & mask) == 0 || added >= max) && added >= min) {
      length = static_cast<std::uint32_t>(added);
      startChunk();
      return static_cast<std::size_t>(bytes - begin);
    }
  }
  windowPos_ = position;
  digest_ = digest;
  count_ = added;
  return count;
}

void Chunker::finish(std::vector<std::uint32_t>& lengths) {
  if (count_ > 0) lengths.push_back(static_cast<std::uint32_t>(count_));
  startChunk();
}

}  // namespace protocol
