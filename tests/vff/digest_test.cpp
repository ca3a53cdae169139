// Digests through the platform's library: the published test vectors, and
// bytes added in pieces give the digest of the whole.

#include <gtest/gtest.h>

#include <string>

#include "vff/digest.hpp"

namespace {

using vff::Algorithm;

// Feeds text to one Digest in steps of piece bytes and returns what finish() gives; substr cuts
// the last step short at the end of the text. An empty text makes no add() call at all. The piece
// has to be above zero, or the loop would not advance.
std::string digest_of(Algorithm algorithm, const std::string& text, std::size_t piece)
{
    vff::Digest digest(algorithm);
    for (std::size_t i = 0; i < text.size(); i += piece) {
        const std::string part = text.substr(i, piece);
        digest.add(std::as_bytes(std::span(part.data(), part.size())));
    }
    return digest.finish();
}

TEST(Digest, PublishedTestVectors)
{
    const std::string million(1000000, 'a');
    const struct {
        Algorithm algorithm;
        std::string text;
        std::string digest;
    } cases[] = {
        {Algorithm::md5, "", "d41d8cd98f00b204e9800998ecf8427e"},
        {Algorithm::md5, "abc", "900150983cd24fb0d6963f7d28e17f72"},
        {Algorithm::sha1, "abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
        {Algorithm::sha1, million, "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
        {Algorithm::sha256, "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {Algorithm::sha256, "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {Algorithm::sha256, million, "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(vff::algorithm_name(c.algorithm)) + " of " + std::to_string(c.text.size()) + " bytes");
        // Size plus one hands over the whole text in a single add(), and keeps the step at 1
        // rather than 0 for the empty text.
        EXPECT_EQ(digest_of(c.algorithm, c.text, c.text.size() + 1), c.digest);
        // Pieces of 7 do not line up with the algorithms' 64-byte blocks: the million bytes become
        // 142857 pieces and a last one of 1 byte.
        EXPECT_EQ(digest_of(c.algorithm, c.text, 7), c.digest);
    }
}

}  // namespace
