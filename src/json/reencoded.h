// Reading records as a generic round trip would leave them, straight from
// the parsed text: the catalogue's champion list is read this way, once per
// worker setup, with the meaning its records have always had.
//
// Filling `out` from `node` gives what DecodeNode(Encode(Value::FromNode(
// node))) would, without building either: numbers pass through a double (so
// 1.0 is an integer and 0.5 is not), an object's members apply in key order
// with one member per key (the last written), and bytes that are not UTF-8
// read as U+FFFD. Kind problems leave the field as it is and are not
// reported. Members may be text, integers, numbers, booleans, lists and
// records. fuzz/fuzz_champions.cpp holds the two readings to each other.
#pragma once

#include "json/json.h"
#include "json/reencoded_internal.h"

namespace json {

// One reader may serve many values, reusing its working space from one to
// the next.
class ReencodedReader {
 public:
  template <class T>
  void Decode(const Node& node, T& out) {
    detail::decodeReencoded(node, out, scratch_);
  }

 private:
  detail::MemberScratch scratch_;
};

}  // namespace json
