// libFuzzer target: reading and checking the parameter file, as the program does it.
//
// Each input is parsed as the program parses its file (a stream, rapidjson's default
// flags). A document that parses goes through SETPARAMS and check_params. The oracle:
// either the file is accepted, or it is rejected with one RunError whose text is one line
// of the form
//   parameter file: "<group>" key "<key>": <what is wrong>     (a key of a group)
//   parameter file: "<member>": <what is wrong>               (a group or top-level member)
//   parameter file: <what is wrong>                            (a combination of values)
// where the group and key are ones the file format has (the keys of params/baseline.json).
// Any other exception, a crash, a hang or a sanitizer report is a finding.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>

#include <rapidjson/document.h>
#include <rapidjson/istreamwrapper.h>

#include "core/errors.hpp"
#include "core/params.hpp"

namespace {

std::map<std::string, std::set<std::string>> g_keys;  // group -> keys; members -> {}

[[noreturn]] void finding(const std::string& what, const std::string& message) {
  std::fprintf(stderr, "params_fuzz: %s: [%s]\n", what.c_str(), message.c_str());
  std::abort();
}

void check_message(const std::string& msg) {
  const std::string head = "parameter file: ";
  if (msg.compare(0, head.size(), head) != 0) finding("message without its prefix", msg);
  if (msg.find('\n') != std::string::npos) finding("message of more than one line", msg);
  if (msg.size() <= head.size()) finding("message that says nothing", msg);
  if (msg[head.size()] != '"') return;  // a combination of values
  const size_t g0 = head.size() + 1, g1 = msg.find('"', g0);
  if (g1 == std::string::npos) finding("unterminated group name", msg);
  const std::string group = msg.substr(g0, g1 - g0);
  auto it = g_keys.find(group);
  if (it == g_keys.end()) finding("message naming no group of the file", msg);
  const std::string after = msg.substr(g1 + 1);
  if (after.compare(0, 6, " key \"") == 0) {
    const size_t k1 = after.find('"', 6);
    if (k1 == std::string::npos) finding("unterminated key name", msg);
    const std::string key = after.substr(6, k1 - 6);
    // a layer beyond laydep5 is named by the key it would have, which the file cannot give
    const bool extra_layer = group == "climparams" && key.compare(0, 6, "laydep") == 0 &&
                             key.size() > 6 && std::atoi(key.c_str() + 6) > 5;
    if (!it->second.count(key) && !extra_layer)
      finding("message naming no key of its group", msg);
    if (after.compare(k1 + 1, 2, ": ") != 0 || after.size() <= k1 + 3)
      finding("key without what is wrong", msg);
  } else if (after.compare(0, 2, ": ") != 0 || after.size() <= 2) {
    finding("group without what is wrong", msg);
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  std::ifstream in(TARVO_BASELINE);
  rapidjson::IStreamWrapper isw(in);
  rapidjson::Document d;
  d.ParseStream(isw);
  if (d.HasParseError() || !d.IsObject()) {
    std::fprintf(stderr, "params_fuzz: cannot read %s\n", TARVO_BASELINE);
    std::exit(2);
  }
  for (rapidjson::SizeType m = 0; m < d.MemberCount(); m++) {
    const auto member = d.MemberBegin() + m;
    std::set<std::string>& keys = g_keys[member->name.GetString()];
    const rapidjson::Value& v = member->value;
    if (!v.IsArray() || v.Empty() || !v[0].IsObject()) continue;
    for (rapidjson::SizeType k = 0; k < v[0].MemberCount(); k++)
      keys.insert((v[0].MemberBegin() + k)->name.GetString());
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
  rapidjson::IStreamWrapper isw(in);
  rapidjson::Document inputs;
  inputs.ParseStream(isw);
  if (inputs.HasParseError()) return 0;  // "Parsing of input file failed!"
  tarvo::Params p;
  try {
    tarvo::SETPARAMS(inputs, p);
    tarvo::check_params(p);
  } catch (const tarvo::RunError& e) {
    check_message(e.what());
  }
  return 0;
}
