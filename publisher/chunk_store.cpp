/*
 * Turns each large file of a release into chunks named by their SHA-256 digests plus an index of
 * them, and finds, links in and prunes those chunk files across releases. writeChunks reads a file
 * once, hashing it whole while a Chunker reports where chunks end. Each chunk goes to placeChunk,
 * which keeps an identical file already there, hard-links one from the served release, or writes
 * it under a dot name and renames it in. namedChunks reads a manifest and its indexes to collect
 * the chunk paths it names. carryChunks links that set in from another release, and dropChunks
 * removes every chunk file outside it.
 */
#include "publisher/chunk_store.h"

#include <fstream>
#include <optional>
#include <vector>

#include "protocol/chunk_index.h"
#include "protocol/chunker.h"
#include "publisher/file_tree.h"
#include "publisher/system/system.h"
#include "trust/sha256.h"

namespace publisher {

namespace {

// Only lowercase hex digits pass. An empty string also passes, but isChunkName checks the length
// before calling this.
bool isHex(const std::string& text) {
  return text.find_first_not_of("0123456789abcdef") == std::string::npos;
}

// Makes the folders that hold the chunk or index `name` under `folder`.
bool makeChunkFolders(const std::string& folder, const std::string& name, std::string& problem) {
  // Two folders in turn: the chunk folder, then the part of `name` before its last slash. For
  // "<chunk folder>/ab/<digest>" that is "<chunk folder>/ab". The outer one comes first so the
  // inner one has a parent.
  for (const std::string& sub :
       {std::string(protocol::kChunkFolder), name.substr(0, name.rfind('/'))}) {
    const std::string path = folder + "/" + sub;
    sys::FileInfo info;
    std::string ignored;
    // A folder already there is kept as it is. Only a folder made here is set to 0755.
    if (sys::inspect(path, info, false, ignored) && info.type == sys::FileInfo::Folder) continue;
    if (!sys::makeFolder(path, problem) || !sys::setMode(path, 0755, problem)) return false;
  }
  return true;
}

bool isFile(const std::string& path) {
  sys::FileInfo info;
  std::string ignored;
  return sys::inspect(path, info, false, ignored) && info.type == sys::FileInfo::File;
}

// Whether the file at `path` holds exactly `bytes`.
bool holds(const std::string& path, const std::string& bytes) {
  // The size is compared first, so a file of another length is never read. Only a file of equal
  // size is read whole and compared byte for byte.
  sys::FileInfo info;
  std::string read;
  std::string ignored;
  return sys::inspect(path, info, false, ignored) && info.type == sys::FileInfo::File &&
         info.size == bytes.size() && sys::readWholeFile(path, read, ignored) && read == bytes;
}

// Puts `bytes` at `name` under `folder` unless it is there already: linked from `served` when
// that holds them, else written beside and renamed in, so that a kill never leaves a part under
// the name (a rollback signs a kept release in place). What is there is compared, never
// trusted by its name: a chunk damaged on the disk would be linked on into every release.
bool placeChunk(const std::string& folder, const std::string& served, const std::string& name,
                const std::string& bytes, std::size_t& written, std::string& problem) {
  const std::string to = folder + "/" + name;
  // The exact bytes are already there: nothing is written and `written` is unchanged.
  if (holds(to, bytes)) return true;
  std::string ignored;
  // Whatever else holds the name (other bytes, or not a regular file) is removed, so the name is
  // free for the link below. A failure here is ignored.
  sys::removeFile(to, ignored);
  if (!makeChunkFolders(folder, name, problem)) return false;
  // The served copy is compared too before it is linked. If the link fails, this falls through to
  // writing, and a linked chunk is not counted in `written`.
  if (!served.empty() && holds(served + "/" + name, bytes) &&
      sys::hardLink(served + "/" + name, to, ignored)) {
    return true;
  }
  // For "x/ab/cd12" the temporary file is "folder/x/ab/.cd12.new", beside the target. For a name
  // with no slash, rfind gives npos and npos + 1 wraps to 0, giving ".name.new".
  const std::size_t slash = name.rfind('/');
  const std::string fresh =
      folder + "/" + name.substr(0, slash + 1) + "." + name.substr(slash + 1) + ".new";
  // A leftover from an earlier killed run would otherwise make writing a new file fail.
  sys::removeFile(fresh, ignored);
  // Its time settled, as a publish's own files: Apache httpd calls a tag weak within a second
  // of it. On the disk with the rest, before the manifest that names it (see writeChunks).
  if (!sys::writeNewFileUnsynced(fresh, bytes, problem) || !sys::setMode(fresh, 0644, problem) ||
      !sys::setModificationTime(fresh, sys::now() - 2, problem) ||
      !sys::renamePath(fresh, to, problem)) {
    // On any failure the temporary file is removed. The target name was already cleared above, so
    // it stays absent.
    sys::removeFile(fresh, ignored);
    return false;
  }
  ++written;
  return true;
}

// The index must be a regular file of exactly the size the manifest records before it is parsed. A
// stat, read or parse failure answers false.
bool readIndex(const std::string& path, std::uint64_t size, protocol::ChunkIndex& index) {
  sys::FileInfo info;
  std::string bytes;
  std::string ignored;
  return sys::inspect(path, info, true, ignored) && info.type == sys::FileInfo::File &&
         info.size == size && sys::readWholeFile(path, bytes, ignored) &&
         protocol::parseChunkIndex(bytes.data(), bytes.size(), index);
}

}  // namespace

// The name must be the chunk folder, a slash, two characters, a slash, then a full hex digest. The
// two characters must equal the digest's first two, so "…/ab/ab12…" passes and "…/ac/ab12…" does
// not.
bool isChunkName(const std::string& name) {
  const std::string folder = std::string(protocol::kChunkFolder) + "/";
  if (name.size() != folder.size() + 3 + trust::Digest::kHexSize ||
      name.compare(0, folder.size(), folder) != 0 || name[folder.size() + 2] != '/') {
    return false;
  }
  const std::string hex = name.substr(folder.size() + 3);
  return isHex(hex) && name.compare(folder.size(), 2, hex, 0, 2) == 0;
}

bool writeChunks(const std::string& folder, const std::string& served, trust::SignedFile& file,
                 std::size_t& written, std::string& problem) {
  const std::string name = file.name.chars();
  // The stream is read for the bytes, and the file is inspected separately below for its size.
  // Comparing the two at the end catches a file that changed while it was read.
  std::ifstream in(folder + "/" + name, std::ios::binary);
  if (!in) {
    problem = "cannot read '" + name + "' to sign it";
    return false;
  }
  trust::Sha256 whole;
  trust::Sha256 part;
  // Made only for a file to cut: its tables take a while to build.
  std::optional<protocol::Chunker> chunker;
  protocol::ChunkIndex index;
  std::vector<std::uint32_t> lengths;
  // The chunk being cut: no longer than the chunker's max.
  std::string pending;
  // `length` is the whole chunk, and `pending` already holds its start from earlier reads, so only
  // the rest is taken from `bytes`. Example: with 10 bytes pending and a length of 4096, 4086
  // bytes are appended. At the end `bytes` is null and `length` equals the pending size, so
  // nothing is appended.
  const auto cut = [&](std::uint32_t length, const char* bytes) {
    if (length > pending.size()) pending.append(bytes, length - pending.size());
    protocol::ChunkRef chunk;
    chunk.length = length;
    part.update(pending.data(), pending.size());
    // A hashing failure stops the whole file, with nothing recorded for this chunk.
    if (!part.finish(chunk.digest)) {
      problem = "the system's SHA-256 failed";
      return false;
    }
    if (!placeChunk(folder, served, protocol::chunkPath(chunk.digest), pending, written, problem)) {
      return false;
    }
    index.chunks.push_back(chunk);
    pending.clear();
    return true;
  };
  sys::FileInfo info;
  if (!sys::inspect(folder + "/" + name, info, true, problem)) return false;
  // A smaller file is only hashed.
  const bool cutting = info.size >= protocol::kSmallestChunkedFile;
  if (cutting) chunker.emplace();
  std::vector<char> buffer(1 << 16);
  std::uint64_t size = 0;
  // The last read may be short and end the loop, but gcount still gives what it read, so those
  // bytes are hashed and cut first.
  while (in) {
    in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    const std::size_t count = static_cast<std::size_t>(in.gcount());
    whole.update(buffer.data(), count);
    size += count;
    if (!cutting) continue;
    lengths.clear();
    chunker->feed(reinterpret_cast<const unsigned char*>(buffer.data()), count, lengths);
    std::size_t at = 0;
    for (const std::uint32_t length : lengths) {
      // `taken` is computed before cut because cut clears `pending`. Example: 1000 bytes pending
      // and lengths {5000, 8000} take 4000 and then 8000 bytes of this buffer, leaving `at` at
      // 12000. The rest of the buffer becomes pending.
      const std::size_t taken = length - pending.size();
      if (!cut(length, buffer.data() + at)) return false;
      at += taken;
    }
    pending.append(buffer.data() + at, count - at);
  }
  // bad() separates a read error from the end-of-file state that normally ends the loop.
  if (in.bad()) {
    problem = "cannot read '" + name + "' to sign it";
    return false;
  }
  lengths.clear();
  if (cutting) chunker->finish(lengths);
  // The chunker's final length is the tail chunk. If it does not match what is pending, the bytes
  // stay pending and are reported as lost just below. A file too small to cut never appends to
  // `pending`, so it passes.
  if (!lengths.empty() && lengths.back() == pending.size() && !cut(lengths.back(), nullptr)) {
    return false;
  }
  if (!pending.empty()) {
    problem = "the chunker lost bytes of '" + name + "'";
    return false;
  }
  if (!whole.finish(file.digest)) {
    problem = "the system's SHA-256 failed";
    return false;
  }
  // The byte count streamed must equal the size inspected before reading.
  if (size != info.size) {
    problem = "'" + name + "' changed while it was signed";
    return false;
  }
  file.size = size;
  // `chunked` is set true only after the index is in place, so a failure below leaves the file
  // marked unchunked.
  file.chunked = false;
  if (!cutting) return true;
  index.size = size;
  index.fileDigest = file.digest;
  // The index text is hashed. That digest both names the index file and goes into
  // `file.indexDigest`, and the index is placed like any chunk, possibly by a link.
  const std::string text = protocol::chunkIndexText(index);
  if (!trust::sha256(text.data(), text.size(), file.indexDigest)) {
    problem = "the system's SHA-256 failed";
    return false;
  }
  if (!placeChunk(folder, served, protocol::chunkPath(file.indexDigest), text, written, problem)) {
    return false;
  }
  file.chunked = true;
  file.indexSize = text.size();
  return true;
}

void namedChunks(const std::string& folder, const trust::Manifest& manifest,
                 std::set<std::string>& names) {
  for (const trust::SignedFile& file : manifest.files) {
    // An index path is added even when the index cannot be read. Only a readable index of the
    // recorded size adds its chunks.
    if (!file.chunked) continue;
    const std::string path = protocol::chunkPath(file.indexDigest);
    names.insert(path);
    protocol::ChunkIndex index;
    if (!readIndex(folder + "/" + path, file.indexSize, index)) continue;
    for (const protocol::ChunkRef& chunk : index.chunks) {
      names.insert(protocol::chunkPath(chunk.digest));
    }
  }
}

void namedChunks(const std::string& folder, std::set<std::string>& names) {
  const std::string path = folder + "/" + trust::kManifestName;
  std::string bytes;
  std::string ignored;
  sys::FileInfo info;
  std::size_t bodySize = 0;
  unsigned char signature[trust::PublisherKey::kSignatureSize];
  trust::Manifest manifest;
  // Any failure adds nothing: a missing file, something not a regular file, a file over the size
  // limit, or a manifest that cannot be split or parsed. The signature is split off but not
  // verified.
  if (!sys::inspect(path, info, true, ignored) || info.type != sys::FileInfo::File ||
      info.size > trust::kManifestSizeLimit || !sys::readWholeFile(path, bytes, ignored) ||
      !trust::splitSignedManifest(bytes.data(), bytes.size(), bodySize, signature) ||
      !trust::parseManifestBody(bytes.data(), bodySize, manifest)) {
    return;
  }
  namedChunks(folder, manifest, names);
}

bool carryChunks(const std::string& from, const std::string& to, const std::set<std::string>& names,
                 std::string& problem) {
  for (const std::string& name : names) {
    // A name missing from `from`, or already in `to`, is skipped, and what `to` already holds is
    // not compared.
    if (!isFile(from + "/" + name) || isFile(to + "/" + name)) continue;
    if (!makeChunkFolders(to, name, problem)) return false;
    std::string ignored;
    // A failed link falls back to a copy. Only the copy's error reaches `problem`.
    if (!sys::hardLink(from + "/" + name, to + "/" + name, ignored) &&
        !sys::copyFile(from + "/" + name, to + "/" + name, problem)) {
      return false;
    }
  }
  return true;
}

bool dropChunks(const std::string& folder, const std::set<std::string>& keep,
                std::string& problem) {
  const std::string chunks = folder + "/" + protocol::kChunkFolder;
  FileTree files;
  sys::FileInfo info;
  std::string ignored;
  // With no chunk folder there is nothing to drop, and the answer is success.
  if (!sys::inspect(chunks, info, false, ignored) || info.type != sys::FileInfo::Folder) {
    return true;
  }
  if (!readFileTree(chunks, files)) {
    problem = "cannot read " + chunks;
    return false;
  }
  for (const auto& [name, file] : files) {
    // Tree paths are relative to the chunk folder, so they are prefixed to match the form `keep`
    // uses.
    const std::string path = std::string(protocol::kChunkFolder) + "/" + name;
    // Removal stops at the first failure, leaving earlier removals done. Folders are never
    // removed.
    if (keep.count(path) == 0 && !sys::removeFile(folder + "/" + path, problem)) return false;
  }
  return true;
}

}  // namespace publisher
