// Fuzz target: XPath expressions over XML trees.  The first line of the input
// is the expression, the rest the document (a fixed device description when
// the rest does not load).  Results must be nodes of the tree, without
// repeats; anything else than a result or an XPath error is a finding.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <unordered_set>

#include "core/formats/xml_document.h"
#include "core/formats/xml_json_unicode.h"
#include "core/formats/xml_xpath.h"

using namespace Meterix;

namespace {

const char* const Fallback =
    "<root xmlns:u='urn:u' a='1'><device id='x'><deviceType>t</deviceType><u:svc b='2'>"
    "<u:id>s</u:id></u:svc></device><device id='y'><device/></device></root>";

void Check(TXmlNode* Context, const std::string& Expression, const TXPathNamespaces* Namespaces) {
  TXmlNodeArray Nodes;
  try {
    Nodes = SelectNodes(Context, Expression, Namespaces);
  } catch (const EXPathError&) {
    return;
  }
  TXmlNode* Top = Context;
  while (Top->Parent()) Top = Top->Parent();
  std::unordered_set<TXmlNode*> Seen;
  for (TXmlNode* N : Nodes) {
    if (!Seen.insert(N).second) std::abort();
    TXmlNode* Up = N;
    while (Up->Parent()) Up = Up->Parent();
    if (Up != Top) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  const std::string Input(reinterpret_cast<const char*>(Data), Size);
  const size_t Break = Input.find('\n');
  const std::string Expression = Input.substr(0, Break);
  TXmlDocument Doc;
  bool Loaded = false;
  if (Break != std::string::npos) {
    try {
      Doc.LoadFromBytes(Input.substr(Break + 1));
      Loaded = true;
    } catch (const std::exception&) {
    }
  }
  if (!Loaded) Doc.LoadFromString(Fallback);
  const TXPathNamespaces Namespaces{{"u", "urn:u"}, {"d", ""}};
  Check(Doc.DocumentNode(), Expression, nullptr);
  Check(Doc.DocumentElement(), Expression, &Namespaces);
  return 0;
}
