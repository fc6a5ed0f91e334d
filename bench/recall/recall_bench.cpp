// The in-process side of the recall benchmark: the same work as the page's
// recall (read the 200 newest embeddings, score each against the query, stable
// sort, top 3 above 0.3, unseal only those texts) on SQLite in this process.
//   recall_bench <db file> <rows> <dims> <rounds>
// Prints one JSON line: {"medianUs", "minUs", "maxUs", "texts": [...]}.
#include <sodium.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// The data both sides build: vector i, component j = sin(i * 31 + j * 7), normalised.
std::vector<double> vector_of(int i, int dims) {
  std::vector<double> v(dims);
  double norm = 0;
  for (int j = 0; j < dims; ++j) {
    v[j] = std::sin(i * 31.0 + j * 7.0);
    norm += v[j] * v[j];
  }
  // The norm is complete before any component is divided, so each vector ends with unit length.
  for (double& x : v) x /= std::sqrt(norm);
  return v;
}

// Writes the vector as a JSON array text, the form the vector column stores. 17 significant digits
// let a double survive the trip through text and back in parse_vector unchanged, and 32 bytes hold
// the longest such number.
std::string vector_json(const std::vector<double>& v) {
  std::string out = "[";
  char buf[32];
  for (std::size_t j = 0; j < v.size(); ++j) {
    std::snprintf(buf, sizeof buf, "%.17g", v[j]);
    if (j) out += ',';
    out += buf;
  }
  return out + "]";
}

// Reads the array text back with strtod alone, without a JSON parser. Text without a '[' gives an
// empty vector, which cosine scores as 0 against a longer query.
std::vector<double> parse_vector(const char* text) {
  std::vector<double> v;
  const char* p = text;
  while (*p && *p != '[') ++p;
  if (*p) ++p;
  while (*p && *p != ']') {
    char* end = nullptr;
    double x = std::strtod(p, &end);
    // strtod leaves end at p when it finds no number; stopping here keeps malformed text from
    // looping forever, and the numbers read so far are kept.
    if (end == p) break;
    v.push_back(x);
    p = end;
    while (*p == ',' || *p == ' ') ++p;
  }
  return v;
}

// Divides out both lengths, so the query need not be normalised. Vectors of different sizes and
// zero vectors score 0, which falls below the 0.3 cut and avoids a division by zero.
double cosine(const std::vector<double>& a, const std::vector<double>& b) {
  if (a.size() != b.size()) return 0;
  double dot = 0, na = 0, nb = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    dot += a[i] * b[i];
    na += a[i] * a[i];
    nb += b[i] * b[i];
  }
  return na == 0 || nb == 0 ? 0 : dot / std::sqrt(na * nb);
}

std::string b64(const unsigned char* data, std::size_t n) {
  std::string out(sodium_base64_encoded_len(n, sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), data, n, sodium_base64_VARIANT_ORIGINAL);
  // The encoded length counts the terminating NUL, which has to go before the text is joined with
  // others.
  out.resize(std::char_traits<char>::length(out.c_str()));
  return out;
}

// Decoded bytes never outnumber the base64 characters, so the text's size is room enough. Invalid
// input gives an empty vector, which the length checks in unseal reject.
std::vector<unsigned char> unb64(const std::string& text) {
  std::vector<unsigned char> out(text.size());
  std::size_t n = 0;
  if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &n, nullptr,
                        sodium_base64_VARIANT_ORIGINAL) != 0)
    return {};
  out.resize(n);
  return out;
}

// Filled once in main before the first seal and held only in memory, so a text can be unsealed
// only by the run that sealed it.
unsigned char g_key[crypto_aead_aes256gcm_KEYBYTES];

// Gives "enc1:", the base64 nonce, a dot and the base64 ciphertext with its tag. "memory number 7"
// has 15 bytes, so 31 with the tag: 5 + 16 + 1 + 44 = 66 characters. The nonce is drawn anew for
// each text because GCM must not reuse one under the same key.
std::string seal(const std::string& text) {
  unsigned char iv[crypto_aead_aes256gcm_NPUBBYTES];
  randombytes_buf(iv, sizeof iv);
  std::vector<unsigned char> out(text.size() + crypto_aead_aes256gcm_ABYTES);
  unsigned long long n = 0;
  crypto_aead_aes256gcm_encrypt(out.data(), &n, reinterpret_cast<const unsigned char*>(text.data()), text.size(),
                                nullptr, 0, nullptr, iv, g_key);
  return "enc1:" + b64(iv, sizeof iv) + "." + b64(out.data(), n);
}

// Text without the prefix passes through unchanged; a malformed value or a failed tag check gives
// an empty string. The dot is a clear separator because base64 does not use it.
std::string unseal(const std::string& value) {
  if (value.rfind("enc1:", 0) != 0) return value;
  auto dot = value.find('.', 5);
  if (dot == std::string::npos) return "";
  auto iv = unb64(value.substr(5, dot - 5));
  auto data = unb64(value.substr(dot + 1));
  // The size check must come before the subtraction below, which would wrap around for data
  // shorter than a tag.
  if (iv.size() != crypto_aead_aes256gcm_NPUBBYTES || data.size() < crypto_aead_aes256gcm_ABYTES) return "";
  std::string out(data.size() - crypto_aead_aes256gcm_ABYTES, '\0');
  unsigned long long n = 0;
  if (crypto_aead_aes256gcm_decrypt(reinterpret_cast<unsigned char*>(out.data()), &n, nullptr, data.data(), data.size(),
                                    nullptr, 0, iv.data(), g_key) != 0)
    return "";
  out.resize(n);
  return out;
}

std::string escape(const std::string& s) {
  std::string out;
  for (char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: recall_bench <db file> <rows> <dims> <rounds>\n");
    return 2;
  }
  const int rows = std::atoi(argv[2]), dims = std::atoi(argv[3]), rounds = std::atoi(argv[4]);
  // sodium_init has to run before the availability check, which depends on the CPU features it
  // detects.
  if (sodium_init() < 0 || !crypto_aead_aes256gcm_is_available()) {
    std::fprintf(stderr, "AES-GCM not available here\n");
    return 1;
  }
  crypto_aead_aes256gcm_keygen(g_key);
  sqlite3* db = nullptr;
  if (sqlite3_open(argv[1], &db) != SQLITE_OK) return 1;
  // The closing BEGIN puts all inserts into one transaction, sparing a commit per row.
  sqlite3_exec(db,
               "CREATE TABLE IF NOT EXISTS embeddings (id TEXT PRIMARY KEY, text TEXT NOT NULL, vector TEXT NOT NULL, "
               "created_at INTEGER NOT NULL);CREATE INDEX IF NOT EXISTS idx_emb_created ON embeddings (created_at);"
               "BEGIN",
               nullptr, nullptr, nullptr);
  sqlite3_stmt* insert = nullptr;
  sqlite3_prepare_v2(db, "INSERT INTO embeddings (id, text, vector, created_at) VALUES (?1, ?2, ?3, ?4)", -1, &insert,
                     nullptr);
  for (int i = 0; i < rows; ++i) {
    std::string id = "e" + std::to_string(i), text = seal("memory number " + std::to_string(i));
    std::string vec = vector_json(vector_of(i, dims));
    sqlite3_bind_text(insert, 1, id.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(insert, 2, text.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(insert, 3, vec.c_str(), -1, SQLITE_TRANSIENT);
    // Times rise with i, so the highest ids are the newest: with 1000 rows in a fresh file, the
    // select reads e999 down to e800.
    sqlite3_bind_int64(insert, 4, 1'000'000 + i);
    sqlite3_step(insert);
    sqlite3_reset(insert);
  }
  sqlite3_finalize(insert);
  sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);

  // The query is the plain sum of three generated vectors, left unnormalised since cosine divides
  // its length out.
  std::vector<double> query(dims, 0.0);
  for (int i : {3, 77, 150}) {
    auto v = vector_of(i, dims);
    for (int j = 0; j < dims; ++j) query[j] += v[j];
  }

  sqlite3_stmt* select = nullptr;
  sqlite3_prepare_v2(db, "SELECT id, text, vector, created_at FROM embeddings ORDER BY created_at DESC LIMIT ?1", -1,
                     &select, nullptr);
  std::vector<double> times;
  std::vector<std::string> result;
  for (int round = 0; round < rounds; ++round) {
    // The clock covers reading, parsing, scoring, sorting and unsealing; preparing the statement
    // stays outside.
    auto start = std::chrono::steady_clock::now();
    struct Scored {
      std::string text;
      double score;
    };
    std::vector<Scored> scored;
    sqlite3_bind_int(select, 1, 200);
    while (sqlite3_step(select) == SQLITE_ROW) {
      // SQLite's column pointer is valid only until the next step, so the text is copied, still
      // sealed.
      std::string text = reinterpret_cast<const char*>(sqlite3_column_text(select, 1));
      auto vec = parse_vector(reinterpret_cast<const char*>(sqlite3_column_text(select, 2)));
      scored.push_back({std::move(text), cosine(query, vec)});
    }
    sqlite3_reset(select);
    // Equal scores keep the select's order, newest first.
    std::stable_sort(scored.begin(), scored.end(), [](const Scored& a, const Scored& b) { return a.score > b.score; });
    result.clear();
    // Scores of 0.9, 0.5 and 0.2 would give two texts, as the third misses the cut.
    for (std::size_t i = 0; i < scored.size() && i < 3; ++i)
      if (scored[i].score > 0.3) result.push_back(unseal(scored[i].text));
    times.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
  }
  // The statement goes first, because sqlite3_close refuses a connection that still has one open.
  sqlite3_finalize(select);
  sqlite3_close(db);
  std::sort(times.begin(), times.end());
  // For an even number of rounds this takes the upper middle value: index 2 of 4. The texts
  // printed are those of the last round.
  std::printf("{\"medianUs\":%.1f,\"minUs\":%.1f,\"maxUs\":%.1f,\"texts\":[", times[times.size() / 2], times.front(),
              times.back());
  for (std::size_t i = 0; i < result.size(); ++i) std::printf("%s\"%s\"", i ? "," : "", escape(result[i]).c_str());
  std::printf("]}\n");
  return 0;
}
