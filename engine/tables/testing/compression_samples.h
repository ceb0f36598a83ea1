// Deterministic sample data for the compression tests and benchmarks: English-like text,
// a CSV export, random bytes, and inputs that fill the PPMd model memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace ferrox::testing {

// Generates byte buffers of an exact requested length for compressors: word text,
// semicolon-separated rows, random bytes, and repeats spliced from a random base. Each function
// seeds its own std::mt19937 from its argument, so calls share no state and a repeated call gives
// the same data. Those that append whole pieces run until they reach the size and then cut the
// excess, which can end the data in the middle of a word or row.
inline std::vector<uint8_t> SampleText(size_t size, unsigned seed = 1) {
  static const char* const kWords[] = {
      "the", "of", "and", "to", "in", "a", "is", "that", "for", "it", "as", "was", "with",
      "be", "by", "on", "not", "he", "this", "are", "or", "his", "from", "at", "which",
      "but", "have", "an", "had", "they", "you", "were", "their", "one", "all", "we", "can",
      "her", "has", "there", "been", "if", "more", "when", "will", "would", "who", "so",
      "table", "record", "value", "database", "transfer", "index", "field", "column",
      "customer", "order", "invoice", "address", "country", "payment", "delivered"};
  std::mt19937 random(seed);
  std::string text;
  size_t sentence = 0;
  while (text.size() < size) {
    std::string word = kWords[random() % std::size(kWords)];
    if (sentence == 0) word[0] = char(word[0] - 'a' + 'A');
    text += word;
    // The limit of 6 to 15 is drawn anew after each word, so a sentence ends after 7 words at the
    // earliest and 16 at the latest.
    if (++sentence > 6 + random() % 10) {
      text += random() % 5 == 0 ? ".\n" : ". ";
      sentence = 0;
    } else {
      text += random() % 9 == 0 ? ", " : " ";
    }
  }
  text.resize(size);
  return {text.begin(), text.end()};
}

inline std::vector<uint8_t> SampleCsv(size_t size, unsigned seed = 2) {
  static const char* const kCities[] = {"Berlin", "Lisboa", "Madrid", "Oslo", "Praha",
                                        "Roma", "Tallinn", "Wien", "Zurich", "Dublin"};
  std::mt19937 random(seed);
  std::string csv = "id;name;city;amount;date\n";
  for (uint32_t id = 1; csv.size() < size; ++id) {
    // Days stop at 28, so the date is valid in every month. The numbers are not padded, so row
    // lengths vary.
    csv += std::to_string(id) + ";Customer " + std::to_string(random() % 5000) + ";" +
           kCities[random() % std::size(kCities)] + ";" + std::to_string(random() % 100000) +
           "." + std::to_string(random() % 100) + ";2024-" + std::to_string(1 + random() % 12) +
           "-" + std::to_string(1 + random() % 28) + "\n";
  }
  csv.resize(size);
  return {csv.begin(), csv.end()};
}

inline std::vector<uint8_t> SampleRandom(size_t size, unsigned seed = 3, unsigned alphabet = 256) {
  std::mt19937 random(seed);
  std::vector<uint8_t> bytes(size);
  // An alphabet of 4 yields the values 0 to 3. It must not be zero, as it is the divisor.
  for (auto& b : bytes) b = uint8_t(random() % alphabet);
  return bytes;
}

// Pieces of 8 to 47 bytes cut at random from a random base: long contexts that repeat and
// then part, which fill an order-16 model's memory within one chunk.
inline std::vector<uint8_t> SampleSpliced(size_t size, size_t baseSize, unsigned alphabet,
                                          unsigned seed = 4) {
  std::mt19937 random(seed);
  // With seed + 1 the base bytes do not come from the same number sequence as the cut positions.
  const std::vector<uint8_t> base = SampleRandom(baseSize, seed + 1, alphabet);
  std::vector<uint8_t> bytes;
  while (bytes.size() < size) {
    // baseSize must be above 64. The last possible start is the base size minus 65 and the longest
    // piece is 47 bytes, so a piece ends inside the base.
    const size_t at = random() % (base.size() - 64);
    const size_t length = 8 + random() % 40;
    bytes.insert(bytes.end(), base.begin() + long(at), base.begin() + long(at + length));
  }
  bytes.resize(size);
  return bytes;
}

}  // namespace ferrox::testing
