// Parses every query of a file a given number of times and nothing else: the driver whose
// instruction count callgrind measures (bench/instructions.py), and whose time the throughput
// benchmark reads (bench/throughput.py). Queries are separated by NUL bytes, or by line breaks
// when the file holds no NUL byte.
// Usage: parse_rounds QUERIES ROUNDS
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "parser/grammar.hpp"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: parse_rounds QUERIES ROUNDS\n";
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const char separator = text.find('\0') != std::string::npos ? '\0' : '\n';
  std::vector<std::string> queries;
  for (std::size_t at = 0; at < text.size();) {
    std::size_t end = text.find(separator, at);
    if (end == std::string::npos) end = text.size();
    if (end > at) queries.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  const long rounds = std::atol(argv[2]);
  std::size_t rejected = 0;
  const auto start = std::chrono::steady_clock::now();
  const std::clock_t cpu_start = std::clock();
  for (long round = 0; round < rounds; ++round) {
    for (const std::string& query : queries) {
      auto tree = tessark::CypherParser::parse(tessark::Rule::cypher, query);
      if (tree) tessark::CypherParser::recycle(std::move(tree).value());  // as the tree builder does
      else ++rejected;
    }
  }
  const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
  const double cpu = static_cast<double>(std::clock() - cpu_start) / CLOCKS_PER_SEC;
  std::cout << queries.size() << " queries, " << rejected << " rejected, " << elapsed.count()
            << " s, " << cpu << " s of processor time\n";
  return 0;
}
