// See minisign.h.
#include "commands/update/minisign.h"

#include <sodium.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <vector>

#include "commands/update/base64.h"

namespace orlavex::update {

namespace {

// Verifies a downloaded file against a minisign signature and hands back the signed comment.
// verifyFileSignature decodes the Base64 text, lets parseSignatureFile split it into fields, and
// compares key ids before it reads the file. It then checks the signature over the file, hashed or
// whole, and last the one over the comment, so the comment is returned only when both hold.
constexpr const char* kUntrusted = "untrusted comment:";
constexpr const char* kTrusted = "trusted comment: ";
// A plain ("Ed") signature covers the whole file, so it is read into memory;
// larger packages must use the hashed form.
constexpr std::uintmax_t kMaxPlainSignedBytes = 256u * 1024 * 1024;

bool startsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

// getline leaves the "\r" of a CRLF line in place; kept, it would become part of the trusted
// comment and break the signature over it.
std::string stripCarriageReturn(std::string line) {
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

// The BLAKE2b-512 hash of the file, read in blocks.
Result<std::array<std::uint8_t, 64>> hashFile(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return fail("Cannot read the downloaded update " + file.string());
  crypto_generichash_state state;
  // No key and a 64-byte result; the length given here must match the one passed to the final
  // call.
  crypto_generichash_init(&state, nullptr, 0, 64);
  std::vector<char> block(1 << 16);
  // The last, short read sets the fail state but still delivers bytes, so gcount decides what is
  // hashed: a file of 100000 bytes gives blocks of 65536 and 34464.
  while (in) {
    in.read(block.data(), static_cast<std::streamsize>(block.size()));
    const auto got = in.gcount();
    if (got > 0) crypto_generichash_update(&state, reinterpret_cast<const unsigned char*>(block.data()), got);
  }
  // End of file has set the eof and fail bits by now, so only bad() tells a read error from a
  // normal end.
  if (in.bad()) return fail("Cannot read the downloaded update " + file.string());
  std::array<std::uint8_t, 64> hash{};
  crypto_generichash_final(&state, hash.data(), hash.size());
  return hash;
}

}  // namespace

Result<MinisignSignature> parseSignatureFile(const std::string& text) {
  std::istringstream lines(text);
  std::string untrusted, sigLine, trusted, globalLine;
  // A missing line leaves its string empty, so a short file is refused by the checks below; lines
  // after the fourth are ignored.
  std::getline(lines, untrusted);
  std::getline(lines, sigLine);
  std::getline(lines, trusted);
  std::getline(lines, globalLine);
  untrusted = stripCarriageReturn(untrusted);
  sigLine = stripCarriageReturn(sigLine);
  trusted = stripCarriageReturn(trusted);
  globalLine = stripCarriageReturn(globalLine);
  if (!startsWith(untrusted, kUntrusted)) return fail("The update signature has no comment line");
  auto sigBytes = decodeBase64(sigLine);
  // 74 bytes are 2 of algorithm, 8 of key id and 64 of signature, which gives the offsets 0, 2 and
  // 10 used below.
  if (!sigBytes || sigBytes->size() != 74) return fail("The update signature line is malformed");
  MinisignSignature signature;
  signature.algorithm.assign(sigBytes->begin(), sigBytes->begin() + 2);
  if (signature.algorithm != "Ed" && signature.algorithm != "ED")
    return fail("The update signature uses an unknown algorithm");
  std::copy_n(sigBytes->begin() + 2, 8, signature.keyId.begin());
  std::copy_n(sigBytes->begin() + 10, 64, signature.signature.begin());
  if (!startsWith(trusted, kTrusted)) return fail("The update signature has no trusted comment");
  // Kept byte for byte, because this exact text is part of what the global signature covers;
  // trimming it would make that check fail.
  signature.trustedComment = trusted.substr(std::string(kTrusted).size());
  auto globalBytes = decodeBase64(globalLine);
  if (!globalBytes || globalBytes->size() != 64) return fail("The update signature's comment signature is malformed");
  std::copy_n(globalBytes->begin(), 64, signature.globalSignature.begin());
  return signature;
}

Result<std::string> verifyFileSignature(const std::filesystem::path& file, const std::string& signatureBase64,
                                        const MinisignPublicKey& key) {
  // sodium_init returns 1 when the library is already set up, so only a negative result is a
  // failure and repeated calls are fine.
  if (sodium_init() < 0) return fail("The signature library could not start");
  auto text = decodeBase64(signatureBase64);
  if (!text) return fail("The update signature is not valid Base64");
  auto signature = parseSignatureFile(std::string(text->begin(), text->end()));
  if (!signature) return fail(signature.error());
  // Matching ids prove nothing by themselves; the check gives a clearer message than a failed
  // signature would.
  if (signature->keyId != key.keyId) return fail("The update was signed with another key than this program trusts");

  bool valid = false;
  if (signature->algorithm == "ED") {
    auto hash = hashFile(file);
    if (!hash) return fail(hash.error());
    valid = crypto_sign_verify_detached(signature->signature.data(), hash->data(), hash->size(), key.key.data()) == 0;
  } else {
    std::error_code ec;
    const auto size = std::filesystem::file_size(file, ec);
    if (ec) return fail("Cannot read the downloaded update " + file.string());
    // Checked before the buffer is allocated, since the whole file is about to be held in memory.
    if (size > kMaxPlainSignedBytes) return fail("The update is too large for its signature form");
    std::ifstream in(file, std::ios::binary);
    std::vector<unsigned char> bytes(size);
    if (!in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(size)))
      return fail("Cannot read the downloaded update " + file.string());
    valid = crypto_sign_verify_detached(signature->signature.data(), bytes.data(), bytes.size(), key.key.data()) == 0;
  }
  if (!valid) return fail("The update's signature does not match: the download was altered or damaged");

  // The signed message is the 64 signature bytes followed by the comment, in that order. This ties
  // the comment to this file's signature, so one taken from another release does not verify.
  std::vector<unsigned char> signedComment(signature->signature.begin(), signature->signature.end());
  signedComment.insert(signedComment.end(), signature->trustedComment.begin(), signature->trustedComment.end());
  if (crypto_sign_verify_detached(signature->globalSignature.data(), signedComment.data(), signedComment.size(),
                                  key.key.data()) != 0)
    return fail("The update's signed comment does not match its signature");
  return std::move(signature->trustedComment);
}

}  // namespace orlavex::update
