/*
 * Recursive-descent parser that walks one string_view with a single cursor and builds a tree of
 * separately allocated nodes. ParseJson starts it at the root value; Value looks at the next
 * character and hands over to Object, Array or String, and the first two call Value again for
 * their children. Failure travels up as a null pointer or false, and nobody moves the cursor back,
 * so the first failure ends the whole parse. The document receives the tree only after the entire
 * text was accepted.
 */
#include "core/formats/json_reader.h"

#include <memory>
#include <string>

#include "core/formats/json_xml_common.h"

namespace Meterix {

namespace {

// Value refuses a container at this depth. The root has depth 0, so 64 nested brackets pass and
// the 65th fails; a scalar inside the 64th is still read.
constexpr int MaxDepth = 64;

// T is only a view, so the text must outlive the parser. P never passes T.size(), which the substr
// calls rely on.
class TJsonParser {
 public:
  explicit TJsonParser(std::string_view Text) : T(Text) {}

  std::unique_ptr<TJsonNode> Document() {
    auto Root = Value(0);
    if (!Root) return nullptr;
    Blank();
    return P == T.size() ? std::move(Root) : nullptr;
  }

 private:
  std::string_view T;
  size_t P = 0;

  void Blank() {
    while (P < T.size() && (T[P] == ' ' || T[P] == '\t' || T[P] == '\n' || T[P] == '\r')) ++P;
  }
  // Blanks stay skipped even when C is not found, so callers can try one character after another.
  bool Take(char C) {
    Blank();
    if (P < T.size() && T[P] == C) {
      ++P;
      return true;
    }
    return false;
  }
  // Near the end substr yields a shorter piece that simply compares unequal. P moves only on a
  // match.
  bool Word(std::string_view W) {
    if (T.substr(P, W.size()) != W) return false;
    P += W.size();
    return true;
  }

  std::unique_ptr<TJsonNode> Value(int Depth) {
    Blank();
    if (P >= T.size()) return nullptr;
    const char C = T[P];
    if (C == '{' || C == '[') {
      if (Depth >= MaxDepth) return nullptr;
      return C == '{' ? Object(Depth) : Array(Depth);
    }
    if (C == '"') {
      std::string S;
      if (!String(S)) return nullptr;
      auto N = std::make_unique<TJsonNode>(TJsonKind::jkString);
      N->SetString(S);
      return N;
    }
    for (const bool Flag : {true, false}) {
      if (Word(Flag ? "true" : "false")) {
        auto N = std::make_unique<TJsonNode>(TJsonKind::jkBoolean);
        N->SetBoolean(Flag);
        return N;
      }
    }
    if (Word("null")) return std::make_unique<TJsonNode>(TJsonKind::jkNull);
    // Collects the whole run of number characters and lets IsJsonNumber judge it: "1-2" is taken
    // as one piece and refused. Any unexpected character, such as "]" after a comma, gives an
    // empty run and fails here too.
    const size_t Begin = P;
    while (P < T.size() && (std::string_view("+-.eE").find(T[P]) != std::string_view::npos ||
                            (T[P] >= '0' && T[P] <= '9')))
      ++P;
    const std::string_view Number = T.substr(Begin, P - Begin);
    if (!IsJsonNumber(Number)) return nullptr;
    auto N = std::make_unique<TJsonNode>(TJsonKind::jkNumber);
    N->SetNumber(Number);
    return N;
  }

  std::unique_ptr<TJsonNode> Object(int Depth) {
    ++P;
    auto N = std::make_unique<TJsonNode>(TJsonKind::jkObject);
    // The empty object is settled before the loop, because the loop demands a member after each
    // comma; that is what refuses {"a":1,}.
    if (Take('}')) return N;
    do {
      Blank();
      std::string Name;
      if (P >= T.size() || T[P] != '"' || !String(Name) || !Take(':')) return nullptr;
      if (N->Find(Name)) return nullptr;
      auto Child = Value(Depth + 1);
      if (!Child) return nullptr;
      N->AddNode(Name, std::move(Child));
    } while (Take(','));
    return Take('}') ? std::move(N) : nullptr;
  }

  std::unique_ptr<TJsonNode> Array(int Depth) {
    ++P;
    auto N = std::make_unique<TJsonNode>(TJsonKind::jkArray);
    if (Take(']')) return N;
    do {
      auto Child = Value(Depth + 1);
      if (!Child) return nullptr;
      N->AppendNode(std::move(Child));
    } while (Take(','));
    return Take(']') ? std::move(N) : nullptr;
  }

  // The length test comes first, so the loop needs none. After a bad digit P stays where it
  // stopped, which is harmless because the parse then fails.
  bool Hex4(uint32_t& V) {
    if (P + 4 > T.size()) return false;
    V = 0;
    for (int I = 0; I < 4; ++I) {
      const char C = T[P++];
      V <<= 4;
      if (C >= '0' && C <= '9') V |= uint32_t(C - '0');
      else if (C >= 'a' && C <= 'f') V |= uint32_t(C - 'a' + 10);
      else if (C >= 'A' && C <= 'F') V |= uint32_t(C - 'A' + 10);
      else return false;
    }
    return true;
  }

  // Surrogates never get here, since String joins or refuses them first. Example: U+20AC takes the
  // three-byte branch and becomes E2 82 AC.
  static void Utf8(std::string& Out, uint32_t C) {
    if (C < 0x80) {
      Out.push_back(char(C));
    } else if (C < 0x800) {
      Out.push_back(char(0xC0 | (C >> 6)));
      Out.push_back(char(0x80 | (C & 0x3F)));
    } else if (C < 0x10000) {
      Out.push_back(char(0xE0 | (C >> 12)));
      Out.push_back(char(0x80 | ((C >> 6) & 0x3F)));
      Out.push_back(char(0x80 | (C & 0x3F)));
    } else {
      Out.push_back(char(0xF0 | (C >> 18)));
      Out.push_back(char(0x80 | ((C >> 12) & 0x3F)));
      Out.push_back(char(0x80 | ((C >> 6) & 0x3F)));
      Out.push_back(char(0x80 | (C & 0x3F)));
    }
  }

  // Called with P on the opening quote; on success P is just behind the closing one. On failure
  // Out may hold a partial text.
  bool String(std::string& Out) {
    ++P;  // the opening quote
    const size_t Begin = P;
    while (true) {
      if (P >= T.size()) return false;
      const auto C = static_cast<unsigned char>(T[P]);
      // An escaped quote never reaches this test, since the escape branch consumes the backslash
      // and the character after it together.
      if (C == '"') break;
      if (C < 0x20) return false;
      if (C != '\\') {
        Out.push_back(char(C));
        ++P;
        continue;
      }
      if (++P >= T.size()) return false;
      const char E = T[P++];
      switch (E) {
        case '"': Out.push_back('"'); break;
        case '\\': Out.push_back('\\'); break;
        case '/': Out.push_back('/'); break;
        case 'b': Out.push_back('\b'); break;
        case 'f': Out.push_back('\f'); break;
        case 'n': Out.push_back('\n'); break;
        case 'r': Out.push_back('\r'); break;
        case 't': Out.push_back('\t'); break;
        case 'u': {
          uint32_t V;
          if (!Hex4(V)) return false;
          if (V >= 0xDC00 && V <= 0xDFFF) return false;
          if (V >= 0xD800 && V <= 0xDBFF) {
            uint32_t Low;
            if (!Word("\\u") || !Hex4(Low) || Low < 0xDC00 || Low > 0xDFFF) return false;
            // Each half carries ten bits: D83D DE00 gives 10000 + F400 + 200 = U+1F600 (all
            // hexadecimal).
            V = 0x10000 + ((V - 0xD800) << 10) + (Low - 0xDC00);
          }
          Utf8(Out, V);
          break;
        }
        default:
          return false;
      }
    }
    // The raw bytes between the quotes must be UTF-8 themselves.
    const std::string_view Raw = T.substr(Begin, P - Begin);
    // The loop copies bytes from 0x80 up unchecked, so this one pass covers them all. Escapes are
    // plain ASCII in the raw text and do not disturb it.
    if (ValidUtf8Prefix(Raw) != Raw.size()) return false;
    ++P;
    return true;
  }
};

}  // namespace

bool ParseJson(std::string_view Text, TJsonDocument& Doc) {
  TJsonParser Parser(Text);
  std::unique_ptr<TJsonNode> Root;
  try {
    Root = Parser.Document();
  } catch (const EJsonError&) {
    Root.reset();
  }
  if (!Root) {
    // The old tree is dropped on failure as well. The text "null" also yields a null root, so only
    // the return value tells the two apart.
    Doc.NewRoot(TJsonKind::jkNull);
    return false;
  }
  Doc.SetRoot(std::move(Root));
  return true;
}

}  // namespace Meterix
