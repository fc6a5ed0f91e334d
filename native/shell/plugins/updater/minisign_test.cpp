/*
 * Tests the minisign reader against signatures from the test helpers and, where the tool is
 * installed, against files it writes itself. The helper-based tests alter the package, the
 * signature or the text and look at how it is refused. The tool-based test works in a temporary
 * directory and sends its files through the same parse and verify calls. Each test makes its own
 * key, and the package bytes they share are constant.
 */
#include <gtest/gtest.h>

#include <ranges>

#include "minisign.hpp"
#include "updater_test_support.hpp"

using namespace updater_test;
namespace ms = shell::minisign;

namespace {

// Byte i is i * 31 + 7 modulo 256, so it starts 7, 38, 69 and is the same on every run.
const std::vector<std::uint8_t> kPackage = [] {
  std::vector<std::uint8_t> v(4096);
  for (std::size_t i = 0; i < v.size(); ++i) v[i] = static_cast<std::uint8_t>(i * 31 + 7);
  return v;
}();

TEST(Minisign, VerifiesBothFormsAndRefusesEachKindOfTampering) {
  auto key = make_key();
  auto other = make_key();
  auto pub = ms::parse_public_key(pubkey_config(key));
  ASSERT_TRUE(pub) << pub.error();
  EXPECT_EQ(pub->key_id, key.id);

  auto flipped = kPackage;
  flipped[100] ^= 0x01;
  // Made with the other key but labelled with our id, so the id comparison passes and only the
  // signature check can refuse it.
  std::string signed_by_other_with_our_id = sign_file(other, kPackage, {.claimed_id = &key.id});
  struct Case {
    const char* name;
    std::string signature;
    std::vector<std::uint8_t> data;
    std::string error;  // empty: verifies
  };
  // The exact messages show which check refused: the key id, the package signature or the global
  // signature.
  const std::vector<Case> cases = {
      {"prehashed", sign_file(key, kPackage), kPackage, ""},
      {"legacy", sign_file(key, kPackage, {.prehashed = false}), kPackage, ""},
      {"base64 of the file", text_b64(sign_file(key, kPackage)), kPackage, ""},
      {"flipped byte", sign_file(key, kPackage), flipped,
       "signature verification failed: the package does not match its signature"},
      {"legacy flipped byte", sign_file(key, kPackage, {.prehashed = false}), flipped,
       "signature verification failed: the package does not match its signature"},
      {"edited trusted comment", sign_file(key, kPackage, {.tamper_comment = true}), kPackage,
       "signature verification failed: the trusted comment does not match its signature"},
      {"other key, our id", signed_by_other_with_our_id, kPackage,
       "signature verification failed: the package does not match its signature"},
      {"other key id", sign_file(other, kPackage), kPackage,
       "signature was made with key " + ms::key_id_text(other.id) + " but the trusted key is " +
           ms::key_id_text(key.id)},
  };
  for (const auto& c : cases) {
    auto sig = ms::parse_signature(c.signature);
    // Tampered signatures must still parse, since they are well formed; refusing them is the job
    // of verify.
    ASSERT_TRUE(sig) << c.name << ": " << sig.error();
    auto st = ms::verify(*pub, *sig, c.data);
    if (c.error.empty()) {
      EXPECT_TRUE(st) << c.name << ": " << st.error();
    } else {
      ASSERT_FALSE(st) << c.name;
      EXPECT_EQ(st.error(), c.error) << c.name;
    }
  }
}

TEST(Minisign, ParsersRefuseMalformedText) {
  auto key = make_key();
  auto good_sig = sign_file(key, kPackage);
  // Rebuilds the signature file without the line at index `drop`: 2 is the trusted comment, 3 the
  // global signature. If the text ends in a newline, the split yields a last empty piece, and the
  // parser drops the blank line it adds.
  auto lines = [&](int drop) {
    std::string out;
    int n = 0;
    for (auto line : std::views::split(good_sig, '\n')) {
      if (n++ != drop) out += std::string(line.begin(), line.end()) + "\n";
    }
    return out;
  };
  // The 200000 characters exceed the 65536-byte limit on input text, so they are refused before
  // any decoding.
  for (const std::string& bad : {std::string(""), std::string("untrusted comment: x\n"), lines(2), lines(3),
                                 std::string("garbage"), std::string(200000, 'A')}) {
    EXPECT_FALSE(ms::parse_signature(bad)) << bad.substr(0, 80);
  }
  std::string wrong_alg = good_sig;
  auto second = wrong_alg.find('\n') + 1;
  // Only the second algorithm letter is changed before the line is encoded again. The length and
  // the other fields stay valid, which leaves the algorithm check as the one that refuses.
  auto raw = ms::base64_decode(wrong_alg.substr(second, wrong_alg.find('\n', second) - second));
  ASSERT_TRUE(raw);
  (*raw)[1] = 'X';
  wrong_alg.replace(second, wrong_alg.find('\n', second) - second, text_b64(*raw));
  EXPECT_EQ(ms::parse_signature(wrong_alg).error(), "invalid minisign signature: unsupported algorithm");

  auto pub_text = public_key_file(key);
  EXPECT_TRUE(ms::parse_public_key(pub_text));
  EXPECT_TRUE(ms::parse_public_key(pub_text.substr(pub_text.find('\n') + 1)));  // key line alone
  // The last text is a good key file with something added: text after the key line must not be
  // ignored.
  for (const std::string& bad :
       {std::string(""), std::string("untrusted comment: x\nAAAA\n"), std::string("RWQ="), pub_text + "extra\n"}) {
    EXPECT_FALSE(ms::parse_public_key(bad)) << bad;
  }
}

// Debian's minisign makes the key and the signatures: our reader must accept its files.
TEST(Minisign, AcceptsFilesOfTheMinisignTool) {
  if (run({"sh", "-c", "command -v minisign >/dev/null"}) != 0) GTEST_SKIP() << "minisign is not installed";
  auto dir = fs::temp_directory_path() / ("minisign-test-" + std::to_string(getpid()));
  fs::create_directories(dir);
  auto pub = dir / "key.pub", sec = dir / "key.sec", file = dir / "package";
  write_bytes(file, kPackage);
  // -W makes a key without a password, so the tool does not stop to ask for one.
  ASSERT_EQ(run({"minisign", "-G", "-W", "-p", pub.string(), "-s", sec.string()}), 0);
  ASSERT_EQ(run({"minisign", "-S", "-s", sec.string(), "-m", file.string(), "-x", (dir / "ed.sig").string(), "-t",
                 "release test"}),
            0);
  // -l asks for the legacy form, which signs the file itself and not its hash.
  ASSERT_EQ(run({"minisign", "-S", "-l", "-s", sec.string(), "-m", file.string(), "-x", (dir / "legacy.sig").string()}),
            0);
  // The whole key file goes through base64 here, the form a configuration carries.
  auto key = ms::parse_public_key(text_b64(read_file(pub)));
  ASSERT_TRUE(key) << key.error();
  auto flipped = kPackage;
  // Changes the last byte, so a check that stopped short of the end would be noticed.
  flipped.back() ^= 0x80;
  for (const char* name : {"ed.sig", "legacy.sig"}) {
    auto sig = ms::parse_signature(read_file(dir / name));
    ASSERT_TRUE(sig) << name << ": " << sig.error();
    EXPECT_EQ(sig->prehashed, std::string(name) == "ed.sig");
    EXPECT_TRUE(ms::verify(*key, *sig, kPackage)) << name;
    EXPECT_FALSE(ms::verify(*key, *sig, flipped)) << name;
  }
  EXPECT_EQ(ms::parse_signature(read_file(dir / "ed.sig"))->trusted_comment, "release test");
  fs::remove_all(dir);
}

}  // namespace
