/*
 * Checks the JSON tree, its writer and the Unicode and stream helpers beside it. A document owns a
 * root node, nodes own their children, and the pointers that the adding methods return are
 * borrowed from the tree. Trees are built through setters, through AppendChild, or from an arena
 * root, and the tests compare their compact text to show that the ways agree. Refusals are checked
 * for their message and for leaving the tree unchanged. One test also hands a saved file to
 * outside parsers.
 */
#include "core/formats/json_document.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "core/formats/json_xml_common.h"
#include "tests/support/temp_data_folder.h"

namespace Meterix {
namespace {

// Leading zeros, a plus sign, a bare point and surrounding blanks are refused, because the text
// must be a JSON number from its first to its last character.
TEST(JsonDocument, NumberGrammar) {
  for (const char* Good : {"0", "-0", "10", "1.5", "1e10", "2E-3", "-12.75e+8", "0.0"}) {
    EXPECT_TRUE(IsJsonNumber(Good)) << Good;
  }
  for (const char* Bad : {"01", "1.", ".5", "+1", "1e", "", "-", "1e+", "0x10", "1 ", " 1", "NaN", "1.5.2"}) {
    EXPECT_FALSE(IsJsonNumber(Bad)) << Bad;
  }
  TJsonNode N(TJsonKind::jkNumber);
  EXPECT_THROW(N.SetNumber("01"), EJsonError);
  // The node keeps the number as text, so the sign of zero survives.
  N.SetNumber("-0");
  EXPECT_EQ(N.Value(), "-0");
}

TEST(JsonDocument, PrettyAndCompactLayout) {
  TJsonDocument Doc;
  Doc.NewRoot(TJsonKind::jkObject)->AddArray("list");
  // An empty array stays on one line even in the pretty layout.
  EXPECT_EQ(Doc.SaveToString(true), "{\n  \"list\": []\n}");
  EXPECT_EQ(Doc.SaveToString(false), "{\"list\":[]}");

  // A new root replaces the old tree, so pointers into the former one must not be used after this.
  TJsonNode* Root = Doc.NewRoot(TJsonKind::jkObject);
  TJsonNode* Arr = Root->AddArray("a");
  Arr->AppendNumber("1");
  Arr->AppendObject()->AddString("k", "v");
  // The last argument says whether the value has a name; inside an object it must be true.
  Root->AddValue(TJsonKind::jkNull, "n", true);
  Root->AddValue(TJsonKind::jkBoolean, "b", true)->SetBoolean(true);
  Root->AddObject("e");
  EXPECT_EQ(Doc.SaveToString(false), R"({"a":[1,{"k":"v"}],"n":null,"b":true,"e":{}})");
  EXPECT_EQ(Doc.SaveToString(true, "\t", "\r\n"),
            "{\r\n\t\"a\": [\r\n\t\t1,\r\n\t\t{\r\n\t\t\t\"k\": \"v\"\r\n\t\t}\r\n\t],\r\n"
            "\t\"n\": null,\r\n\t\"b\": true,\r\n\t\"e\": {}\r\n}");
}

TEST(JsonDocument, StringEscapes) {
  TJsonDocument Doc;
  Doc.NewRoot(TJsonKind::jkArray)->AppendNode(std::make_unique<TJsonNode>(TJsonKind::jkString))
      ->SetString(std::string("a\tb\"c\\d\x01/\xC3\xA9\b\f\n\r\x1F", 16));
  EXPECT_EQ(Doc.SaveToString(false), "[\"a\\tb\\\"c\\\\d\\u0001/\xC3\xA9\\b\\f\\n\\r\\u001F\"]");
  // An emoji (a surrogate pair in UTF-16) passes unchanged.
  Doc.NewRoot(TJsonKind::jkObject)->AddString("k\"ey", "\xF0\x9F\x98\x80");
  EXPECT_EQ(Doc.SaveToString(false), "{\"k\\\"ey\":\"\xF0\x9F\x98\x80\"}");
}

TEST(JsonDocument, BrokenTextIsRefusedAndNothingIsWritten) {
  TJsonDocument Doc;
  TJsonNode* Root = Doc.NewRoot(TJsonKind::jkObject);
  Root->AddString("ok", "fine");
  TJsonNode* Bad = Root->AddString("bad", "x\xED\xA0\x80y");  // a lone surrogate, UTF-8 encoded
  TMemoryStream S;
  EXPECT_THROW(
      {
        try {
          // The inner handler checks the message and rethrows, so that the outer EXPECT_THROW
          // still sees the exception and a call that does not throw fails the test.
          Doc.SaveToStream(S, true);
        } catch (const EJsonError& E) {
          EXPECT_STREQ(E.what(), "String contains an unpaired UTF-16 surrogate");
          throw;
        }
      },
      EJsonError);
  // The valid member comes before the broken one, yet the stream is empty: the text must be
  // complete before its first byte is written.
  EXPECT_EQ(S.Size(), 0);
  Bad->SetString("ab\xC0\x80");
  try {
    // This is a different exception type from the surrogate case. The position counts within the
    // string, not the document: the bad byte follows a and b, so it is byte 2.
    Doc.SaveToString(false);
    FAIL() << "invalid UTF-8 accepted";
  } catch (const EXmlJsonUnicodeError& E) {
    EXPECT_STREQ(E.what(), "Invalid UTF-8 at byte 2");
  }
}

TEST(JsonDocument, Refusals) {
  struct TCase {
    std::function<void()> Call;
    const char* Message;
  };
  TJsonDocument Doc;
  TJsonNode* Obj = Doc.NewRoot(TJsonKind::jkObject);
  TJsonNode* Arr = Obj->AddArray("arr");
  TJsonNode* Str = Obj->AddString("s", "t");
  TJsonNode* Num = Obj->AddValue(TJsonKind::jkNumber, "n", true);
  // The lambdas run later, one after another, on the same tree. A refusal that changed something
  // would therefore show in the comparison after the loop.
  const TCase Cases[] = {
      {[&] { Obj->AddChild(nullptr, "x", true); }, "Child is not assigned"},
      {[&] { Obj->AddValue(TJsonKind::jkNull, "", false); }, "Object values require a member name"},
      {[&] { Arr->AddValue(TJsonKind::jkNull, "x", true); }, "Array values cannot have a member name"},
      {[&] { Str->AddValue(TJsonKind::jkNull, "", false); }, "Values can only be added to arrays or objects"},
      {[&] { Arr->Find("x"); }, "Member lookup requires an object"},
      {[&] { Num->GetString(); }, "Value is not a string"},
      {[&] { Num->SetString("x"); }, "Value is not a string"},
      {[&] { Str->SetBoolean(true); }, "Value is not a Boolean"},
      {[&] { Str->SetNumber("1"); }, "Value is not a number"},
      {[&] { Num->SetNumber("1."); }, "Invalid JSON number"},
      {[&] { Str->SetInteger(1); }, "Value is not a number"},
      {[&] { Str->SetFloat(1); }, "Value is not a number"},
      {[&] { Num->SetFloat(std::nan("")); }, "Value cannot be represented as a JSON number"},
      {[&] { Num->SetFloat(std::numeric_limits<double>::infinity()); },
       "Value cannot be represented as a JSON number"},
      {[&] { Arr->AppendNumber("+1"); }, "Invalid JSON number"},
      {[&] { TJsonDocument().SaveToString(false); }, "Document has no root value"},
  };
  const std::string Before = Doc.SaveToString(false);
  for (const auto& C : Cases) {
    try {
      C.Call();
      ADD_FAILURE() << "not refused: " << C.Message;
    } catch (const EJsonError& E) {
      EXPECT_STREQ(E.what(), C.Message);
    }
  }
  // Every refusal left the tree as it was (AppendNumber added nothing).
  EXPECT_EQ(Doc.SaveToString(false), Before);
  EXPECT_EQ(Arr->Count(), 0);
}

TEST(JsonDocument, ANodeWithAParentIsRefused) {
  // Ownership makes this hard to reach; the check still holds when a caller
  // wraps a node it does not own.
  TJsonDocument Doc;
  TJsonNode* Root = Doc.NewRoot(TJsonKind::jkArray);
  Root->AppendObject();
  // Two owners now claim the same node, the tree and this pointer, so it has to be released before
  // the test ends.
  std::unique_ptr<TJsonNode> Stolen(Root->FirstChild());
  try {
    Root->AppendNode(std::move(Stolen));
    ADD_FAILURE() << "a node was added twice";
  } catch (const EJsonError& E) {
    EXPECT_STREQ(E.what(), "Child already has a parent");
  }
  // The refused call must leave the pointer with the caller. If AppendNode had consumed it, the
  // node would have been freed while still linked into the tree.
  ASSERT_NE(Stolen, nullptr);
  (void)Stolen.release();
  EXPECT_EQ(Root->Count(), 1);
  EXPECT_EQ(Doc.SaveToString(false), "[{}]");
}

TEST(JsonDocument, ChildrenAndLookup) {
  TJsonDocument Doc;
  TJsonNode* Root = Doc.NewRoot(TJsonKind::jkObject);
  TJsonNode* A = Root->AddString("k", "first");
  TJsonNode* B = Root->AddString("K", "case");
  TJsonNode* C = Root->AddString("k", "duplicate");
  EXPECT_EQ(Root->Count(), 3);
  EXPECT_EQ(Root->FirstChild(), A);
  EXPECT_EQ(Root->LastChild(), C);
  EXPECT_EQ(A->NextSibling(), B);
  EXPECT_EQ(C->PrevSibling(), B);
  EXPECT_EQ(A->PrevSibling(), nullptr);
  EXPECT_EQ(B->Parent(), Root);
  // Names may repeat in a tree and are compared with case; Find gives the first match in the order
  // of adding. The parser, by contrast, refuses repeated names.
  EXPECT_EQ(Root->Find("k"), A);
  EXPECT_EQ(Root->Find("K"), B);
  TJsonNode* Found = nullptr;
  EXPECT_FALSE(Root->TryFind("missing", Found));
  EXPECT_EQ(Found, nullptr);
  EXPECT_TRUE(Root->TryFind("K", Found));
  EXPECT_EQ(Found, B);

  // A node built apart keeps its name only as an object member.
  auto Loose = std::make_unique<TJsonNode>(TJsonKind::jkObject);
  Loose->AddString("inner", "x");
  TJsonNode* Arr = Root->AddArray("list");
  // On success AppendNode takes the node over and leaves the caller's pointer null.
  TJsonNode* Added = Arr->AppendNode(std::move(Loose));
  EXPECT_EQ(Loose, nullptr);
  EXPECT_EQ(Added->Name(), "");
  EXPECT_EQ(Added->Parent(), Arr);
  // A new Boolean node starts as false, so it has a value before any setter runs.
  EXPECT_EQ(TJsonNode(TJsonKind::jkBoolean).Value(), "false");
}

TEST(JsonDocument, Integers) {
  TJsonNode N(TJsonKind::jkNumber);
  // This is 2 to the power 63, one more than int64_t can hold but well inside uint64_t.
  N.SetNumber("9223372036854775808");
  EXPECT_THROW(N.GetInt64(), EJsonError);
  EXPECT_EQ(N.GetUInt64(), 9223372036854775808ull);
  N.SetNumber("-9223372036854775808");
  EXPECT_EQ(N.GetInt64(), std::numeric_limits<int64_t>::min());
  EXPECT_THROW(N.GetUInt64(), EJsonError);
  // 1e3 is refused although its value is whole, because the getters accept plain integer digits
  // and no exponent or fraction. The last text is 2 to the power 64, one past the uint64_t range.
  for (const char* NotInteger : {"1.5", "1e3", "18446744073709551616"}) {
    N.SetNumber(NotInteger);
    EXPECT_THROW(N.GetUInt64(), EJsonError) << NotInteger;
    EXPECT_THROW(N.GetInt64(), EJsonError) << NotInteger;
  }
  N.SetInteger(18446744073709551615ull);
  EXPECT_EQ(N.Value(), "18446744073709551615");
  EXPECT_EQ(N.GetUInt64(), 18446744073709551615ull);
  N.SetFloat(0.1);
  EXPECT_EQ(N.Value(), "0.1");
  N.SetFloat(1e20);
  EXPECT_EQ(N.Value(), "1e+20");
  N.SetFloat(-2.5);
  EXPECT_EQ(N.Value(), "-2.5");
  // Floats are written with at most fifteen significant digits. That keeps 0.1 short and cuts one
  // third after fifteen threes.
  N.SetFloat(1.0 / 3.0);
  EXPECT_EQ(N.Value(), "0.333333333333333");
  EXPECT_THROW(TJsonNode(TJsonKind::jkString).GetInt64(), EJsonError);
}

TEST(JsonDocument, DeepAndWideTreesAreFreed) {
  // Freed without recursion over siblings; the sanitizers see any leak.
  TJsonDocument Doc;
  TJsonNode* Node = Doc.NewRoot(TJsonKind::jkArray);
  // Many siblings first, then a chain: the next loop moves Node down into the array it has just
  // added, so the nesting becomes 500 deep. Only the first of those arrays is a child of the root,
  // hence the count of 200001.
  for (int I = 0; I < 200000; ++I) Node->AppendNumber("1");
  for (int I = 0; I < 500; ++I) Node = Node->AppendNode(std::make_unique<TJsonNode>(TJsonKind::jkArray));
  EXPECT_EQ(Doc.Root()->Count(), 200001);
  // In numbers this is 2 + 400000 + 1000 = 401002. The last digit has a comma too, since the
  // nested array follows it.
  EXPECT_EQ(Doc.SaveToString(false).size(), 2 + 200000u * 2 + 500 * 2);  // brackets, digits with commas, nested pairs
  // Replacing the root frees the whole large tree here, not at the end of the test.
  Doc.NewRoot(TJsonKind::jkNull);
  EXPECT_EQ(Doc.SaveToString(true), "null");
}

// Takes the tree over and frees it on return, so pointers into it are dead after the call.
std::string Json(std::unique_ptr<TJsonNode> Root) {
  TJsonDocument Doc;
  Doc.SetRoot(std::move(Root));
  return Doc.SaveToString(false);
}

// The same content by AppendChild or by the setters; large enough that an
// arena takes several blocks, with one text larger than any block.
std::unique_ptr<TJsonNode> BuildRecord(std::unique_ptr<TJsonNode> Root, bool Setters) {
  const std::string Long(200000, 'x');
  for (int I = 0; I < 400; ++I) {
    const std::string Key = "member " + std::to_string(I);
    // The oversized text sits in the middle, so ordinary nodes are made both before and after it.
    const std::string Text = I == 200 ? Long : "text of " + Key;
    if (Setters) {
      TJsonNode* Item = Root->AddObject(Key);
      Item->AddString("text", Text);
      // The cast makes the product 64 bits wide and picks the unsigned value that the other branch
      // passes too.
      Item->AddValue(TJsonKind::jkNumber, "n", true)->SetInteger(uint64_t(I) * 1000003);
      Item->AddValue(TJsonKind::jkBoolean, "odd", true)->SetBoolean(I % 2 == 1);
      // An empty name is a valid member name; the flag tells it apart from having no name.
      Item->AddValue(TJsonKind::jkNull, "", true);
      Item->AddArray("pair")->AppendNumber("-1.5e3");
    } else {
      // AppendChild takes kind, name and text in one call, where the setters first add a node and
      // then fill it. Containers get an empty text.
      TJsonNode* Item = Root->AppendChild(TJsonKind::jkObject, Key, {});
      Item->AppendChild(TJsonKind::jkString, "text", Text);
      Item->AppendInteger("n", uint64_t(I) * 1000003);
      Item->AppendChild(TJsonKind::jkBoolean, "odd", I % 2 == 1 ? "true" : "false");
      Item->AppendChild(TJsonKind::jkNull, "", {});
      Item->AppendChild(TJsonKind::jkArray, "pair", {})->AppendChild(TJsonKind::jkNumber, {}, "-1.5e3");
    }
  }
  return Root;
}

TEST(JsonDocument, ArenaTreeHoldsWhatTheSettersWrite) {
  // The tree made by the setters is the reference for both AppendChild trees below.
  const std::string Expected = Json(BuildRecord(std::make_unique<TJsonNode>(TJsonKind::jkObject), true));
  auto Arena = BuildRecord(TJsonNode::NewArenaRoot(TJsonKind::jkObject), false);
  ASSERT_EQ(Arena->Count(), 400);
  // Looks up the long text by name, so its node must be linked like its neighbours.
  EXPECT_EQ(Arena->Find("member 200")->Find("text")->GetString().size(), 200000u);
  EXPECT_EQ(Arena->Find("member 399")->Find("n")->GetUInt64(), 399u * 1000003);
  EXPECT_EQ(Arena->LastChild()->PrevSibling()->Name(), "member 398");
  // Json consumes the tree, so the lookups have to come before this line.
  EXPECT_EQ(Json(std::move(Arena)), Expected);
  // Without an arena, AppendChild makes nodes of their own.
  EXPECT_EQ(Json(BuildRecord(std::make_unique<TJsonNode>(TJsonKind::jkObject), false)), Expected);

  // A scalar root keeps its text: the arena's bytes are the tree's own.
  std::string Text = "a string root";
  auto Root = TJsonNode::NewArenaRoot(TJsonKind::jkString, Text);
  // Overwrites the characters in place at the same length. A root that merely pointed at the
  // caller's buffer would now read question marks.
  Text.assign(Text.size(), '?');
  EXPECT_EQ(Root->GetString(), "a string root");
  EXPECT_EQ(TJsonNode::NewArenaRoot(TJsonKind::jkBoolean, "true")->Value(), "true");
  EXPECT_EQ(TJsonNode::NewArenaRoot(TJsonKind::jkNumber, "12")->GetUInt64(), 12u);
}

TEST(JsonDocument, AppendChildRefusals) {
  struct TCase {
    TJsonKind Parent, Kind;
    const char* Name;
    const char* Text;  // null: AppendInteger
    const char* Message;
  };
  const TCase Cases[] = {
      {TJsonKind::jkString, TJsonKind::jkNull, "", "", "Values can only be added to arrays or objects"},
      {TJsonKind::jkArray, TJsonKind::jkNull, "x", "", "Array values cannot have a member name"},
      {TJsonKind::jkString, TJsonKind::jkNumber, "", nullptr, "Values can only be added to arrays or objects"},
      {TJsonKind::jkArray, TJsonKind::jkNumber, "x", nullptr, "Array values cannot have a member name"},
      {TJsonKind::jkObject, TJsonKind::jkNumber, "n", "1.", "Invalid JSON number"},
      {TJsonKind::jkObject, TJsonKind::jkBoolean, "b", "yes", "Value is not a Boolean"},
      {TJsonKind::jkObject, TJsonKind::jkObject, "o", "{}", "Only scalar values have a text"},
      {TJsonKind::jkArray, TJsonKind::jkNull, "", "null", "Only scalar values have a text"},
  };
  // The same refusals must hold for arena nodes and for nodes allocated one by one.
  for (const bool InArena : {true, false}) {
    for (const auto& C : Cases) {
      TJsonDocument Doc;
      Doc.SetRoot(InArena ? TJsonNode::NewArenaRoot(TJsonKind::jkArray) : std::make_unique<TJsonNode>(TJsonKind::jkArray));
      TJsonNode* Root = Doc.Root();
      // Builds the parent kind the case needs below an array root. A string parent gets the text
      // "s" so that the document can be saved before and after the refusal.
      TJsonNode* Parent = C.Parent == TJsonKind::jkArray    ? Root
                          : C.Parent == TJsonKind::jkObject ? Root->AppendChild(TJsonKind::jkObject, {}, {})
                                                            : Root->AppendChild(TJsonKind::jkString, {}, "s");
      // Taken after the parent was added, so the comparison covers the refused call alone.
      const std::string Before = Doc.SaveToString(false);
      try {
        // A null text selects AppendInteger, which has to check parent and name by itself.
        if (C.Text) Parent->AppendChild(C.Kind, C.Name, C.Text);
        else Parent->AppendInteger(C.Name, 1);
        ADD_FAILURE() << "not refused: " << C.Message;
      } catch (const EJsonError& E) {
        EXPECT_STREQ(E.what(), C.Message);
      }
      // A node linked before its text was checked would show up here.
      EXPECT_EQ(Doc.SaveToString(false), Before) << C.Message;
    }
    try {
      // An arena root checks its text as well, and there is no parent involved yet.
      TJsonNode::NewArenaRoot(TJsonKind::jkNumber, "x");
      ADD_FAILURE() << "a root number without a number";
    } catch (const EJsonError& E) {
      EXPECT_STREQ(E.what(), "Invalid JSON number");
    }
  }
}

// A tree from the arena changed afterwards through every way a caller has:
// what the changes add is the nodes' own and must be freed with the tree
// (the sanitizers' leak check sees a miss), and nothing read may be stale.
TEST(JsonDocument, ArenaTreeChangedLaterFreesWhatItTook) {
  // Far longer than the value it replaces, so the new text cannot fit where the old one was.
  const std::string Long(100, 'L');
  // Makes a fresh tree for each use, so one change cannot influence the next case.
  auto Record = [] {
    auto Root = TJsonNode::NewArenaRoot(TJsonKind::jkObject);
    TJsonNode* Names = Root->AppendChild(TJsonKind::jkObject, "names", {});
    Names->AppendChild(TJsonKind::jkString, "en", "England");
    Names->AppendChild(TJsonKind::jkNumber, "id", "2635167");
    Root->AppendChild(TJsonKind::jkArray, "list", {})->AppendChild(TJsonKind::jkBoolean, {}, "true");
    return Root;
  };
  struct TCase {
    // What names the case in a failure message. A null Expected means that the changed string is
    // compared directly with Long.
    const char* What;
    std::function<void(TJsonNode&)> Change;
    const char* Expected;
  };
  const TCase Cases[] = {
      {"a longer string", [&](TJsonNode& R) { R.Find("names")->Find("en")->SetString(Long); },
       nullptr},
      {"a string from its own bytes, in the arena and then its own",
       [&](TJsonNode& R) {
         // England gives "ngla" from position 1, and Long is added to it; position 2 of that
         // result then gives "laLL". The new text comes from the value being replaced, so it must
         // be taken over before the old one goes.
         TJsonNode* En = R.Find("names")->Find("en");
         En->SetString(std::string(En->GetString().substr(1, 4)) + Long);
         En->SetString(En->GetString().substr(2, 4));
       },
       R"({"names":{"en":"laLL","id":2635167},"list":[true]})"},
      {"a number", [](TJsonNode& R) { R.Find("names")->Find("id")->SetInteger(18446744073709551615ull); },
       R"({"names":{"en":"England","id":18446744073709551615},"list":[true]})"},
      {"a float", [](TJsonNode& R) { R.Find("names")->Find("id")->SetFloat(1.0 / 3.0); },
       R"({"names":{"en":"England","id":0.333333333333333},"list":[true]})"},
      {"a number's text", [](TJsonNode& R) { R.Find("names")->Find("id")->SetNumber("-12.5e-7"); },
       R"({"names":{"en":"England","id":-12.5e-7},"list":[true]})"},
      {"members of their own",
       [&](TJsonNode& R) {
         // Adds to an arena tree through the ordinary methods: a named string, an object with a
         // child of its own, and a number in the array.
         TJsonNode* Names = R.Find("names");
         Names->AddString("fr-long-member-name", Long.substr(0, 20));
         Names->AddObject("sub")->AppendChild(TJsonKind::jkString, "deep", "made outside the arena");
         R.Find("list")->AppendNumber("7");
       },
       R"({"names":{"en":"England","id":2635167,"fr-long-member-name":"LLLLLLLLLLLLLLLLLLLL",)"
       R"("sub":{"deep":"made outside the arena"}},"list":[true,7]})"},
      {"another arena tree",
       [&](TJsonNode& R) { R.Find("list")->AppendNode(TJsonNode::NewArenaRoot(TJsonKind::jkString, Long.substr(0, 3))); },
       R"({"names":{"en":"England","id":2635167},"list":[true,"LLL"]})"},
  };
  for (const auto& C : Cases) {
    // Lives for one pass of the loop, so each changed tree is freed before the next is built.
    auto Root = Record();
    C.Change(*Root);
    // Json takes the tree over, while the other branch reads it in place.
    if (C.Expected) EXPECT_EQ(Json(std::move(Root)), C.Expected) << C.What;
    else EXPECT_EQ(Root->Find("names")->Find("en")->GetString(), Long) << C.What;
  }
  // An arena tree as a member of a document of its own, and of another
  // arena tree.
  TJsonDocument Doc;
  // The arena tree becomes part of a document whose root is an ordinary node, and its storage must
  // last as long as that document.
  Doc.NewRoot(TJsonKind::jkObject)->AddNode("record", Record());
  EXPECT_EQ(Doc.SaveToString(false), R"({"record":{"names":{"en":"England","id":2635167},"list":[true]}})");
  auto Outer = Record();
  // Here both sides come from an arena, and the inner text must stay readable through the outer
  // tree.
  Outer->Find("names")->AddNode("inner", Record());
  EXPECT_EQ(Outer->Find("names")->Find("inner")->Find("names")->Find("en")->GetString(), "England");
}

// The saved file is read back by real JSON parsers: jq for validity and
// Python's json module for the values (jq would turn large integers into
// doubles).
using JsonDocumentFile = Testing::TempDataFolderTest;

TEST_F(JsonDocumentFile, SavedDocumentReadsBackInRealParsers) {
  TJsonDocument Doc;
  TJsonNode* Root = Doc.NewRoot(TJsonKind::jkObject);
  // The literal is split before the e because a hex escape takes in all hex digits that follow;
  // unsplit, the e would become part of it.
  Root->AddString("text", "tab\t \"quoted\" back\\slash \x01 Gr\xC3\xBC\xC3\x9F" "e \xF0\x9F\x98\x80 </script>");
  TJsonNode* Nums = Root->AddArray("numbers");
  // The largest uint64_t and the smallest int64_t, which a parser working in doubles would round.
  Nums->AppendNumber("18446744073709551615");
  Nums->AppendNumber("-9223372036854775808");
  Nums->AppendNumber("2E-3");
  Nums->AppendNode(std::make_unique<TJsonNode>(TJsonKind::jkNumber))->SetFloat(0.1);
  Root->AddValue(TJsonKind::jkBoolean, "flag", true)->SetBoolean(true);
  Root->AddValue(TJsonKind::jkNull, "none", true);
  Root->AddObject("empty");
  const std::string Path = DataFolder.File("doc.json");
  {
    // The block ends the stream's life, so the file is closed before it is read back.
    TFileStream F(Path, TFileStream::TMode::Create);
    Doc.SaveToStream(F, true);
  }
  const std::string Bytes = Testing::ReadFile(Path);
  // The file has no byte order mark and no carriage returns, and the pretty layout indents by two
  // spaces unless told otherwise.
  EXPECT_NE(Bytes.substr(0, 3), "\xEF\xBB\xBF");
  EXPECT_EQ(Bytes.find('\r'), std::string::npos);
  EXPECT_EQ(Bytes.substr(0, 12), "{\n  \"text\": ");

  std::string Out;
  ASSERT_EQ(Testing::RunProgram({"jq", "-c", ".", Path}, &Out), 0) << "jq refused the document";
  EXPECT_EQ(Out.substr(0, 9), "{\"text\":\"");

  // In a raw string the backslashes reach Python unchanged, so the escapes are Python's. Comparing
  // the dictionaries ignores the order of members, therefore the lists of names are compared as
  // well. On a mismatch the script prints what it read and exits with 1.
  const std::string Script = R"(
import json, sys
d = json.load(open(sys.argv[1], encoding='utf-8'))
want = {"text": "tab\t \"quoted\" back\\slash \x01 Gr\u00fc\u00dfe \U0001F600 </script>",
        "numbers": [18446744073709551615, -9223372036854775808, 0.002, 0.1],
        "flag": True, "none": None, "empty": {}}
if d != want or list(d) != list(want):
    print(repr(d)); sys.exit(1)
)";
  EXPECT_EQ(Testing::RunProgram({"/usr/bin/python3", "-c", Script, Path}, &Out), 0) << Out;
}

TEST(XmlJsonCommon, DecodeUtf8) {
  // With true a leading byte order mark is skipped; with false it is decoded as U+FEFF like other
  // text.
  EXPECT_EQ(DecodeUtf8("\xEF\xBB\xBF", true), u"");
  EXPECT_EQ(DecodeUtf8("\xEF\xBB\xBF" "a", false), u"\uFEFFa");
  EXPECT_EQ(DecodeUtf8("a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", false), u"a\u00E9\u20AC\U0001F600");
  EXPECT_EQ(DecodeUtf8("\xF4\x8F\xBF\xBF", false), u"\U0010FFFF");
  struct TCase {
    std::string Bytes;
    bool SkipMark;
    const char* Message;
  };
  // The message gives the first byte of the bad sequence, not the byte at which decoding stopped.
  // A skipped mark still counts: three bytes for the mark and two letters put the cut-off sequence
  // at byte 5.
  const TCase Cases[] = {
      {"\xC0\x80", false, "Invalid UTF-8 at byte 0"},               // overlong zero
      {"ab\xE0\x80\x80", false, "Invalid UTF-8 at byte 2"},         // overlong three-byte
      {"\xED\xA0\x80", false, "Invalid UTF-8 at byte 0"},           // surrogate
      {"\xF4\x90\x80\x80", false, "Invalid UTF-8 at byte 0"},       // above U+10FFFF
      {"\xF0\x80\x80\x80", false, "Invalid UTF-8 at byte 0"},       // overlong four-byte
      {"x\x80", false, "Invalid UTF-8 at byte 1"},                  // lone continuation
      {"\xF5\x80\x80\x80", false, "Invalid UTF-8 at byte 0"},
      {"\xEF\xBB\xBF" "ab\xE2\x82", true, "Invalid UTF-8 at byte 5"},  // cut off; the mark counts
      {"\xC3(", false, "Invalid UTF-8 at byte 0"},
  };
  for (const auto& C : Cases) {
    try {
      DecodeUtf8(C.Bytes, C.SkipMark);
      ADD_FAILURE() << "accepted: " << C.Message;
    } catch (const EXmlJsonUnicodeError& E) {
      EXPECT_STREQ(E.what(), C.Message);
    }
  }
}

TEST(XmlJsonCommon, EncodeUtf8) {
  EXPECT_EQ(EncodeUtf8(u"a\u00E9\u20AC\U0001F600"), "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80");
  struct TCase {
    std::u16string Text;
    const char* Message;
  };
  // Unlike the byte positions above, the number here is the surrogate's index from zero plus two:
  // index 2 gives 4, index 1 gives 3, index 0 gives 2.
  const TCase Cases[] = {
      {u"ab\xD83D", "Invalid UTF-16 at character 4"},        // high surrogate at the end
      {u"a\xD83Dx", "Invalid UTF-16 at character 3"},        // high surrogate without low
      {u"\xDE00z", "Invalid UTF-16 at character 2"},         // low surrogate alone
  };
  for (const auto& C : Cases) {
    try {
      EncodeUtf8(C.Text);
      ADD_FAILURE() << "accepted: " << C.Message;
    } catch (const EXmlJsonUnicodeError& E) {
      EXPECT_STREQ(E.what(), C.Message);
    }
  }
}

TEST(XmlJsonCommon, UnicodeBuilderGrowth) {
  TUnicodeBuilder B;
  // Init allocates nothing; the first character brings 64 units of room.
  B.Init();
  EXPECT_EQ(B.Capacity(), 0u);
  B.AppendChar(u'x');
  EXPECT_EQ(B.Capacity(), 64u);
  // 1 + 64 = 65 units no longer fit into 64, so the capacity doubles.
  B.Append(std::u16string(64, u'y'));
  EXPECT_EQ(B.Capacity(), 128u);
  // 65 + 300 = 365 needs more than one doubling: 256 is still too small, so it grows to 512.
  B.Append(std::u16string(300, u'z'));
  EXPECT_EQ(B.Capacity(), 512u);
  EXPECT_EQ(B.Length(), 365u);
  EXPECT_EQ(B.ToString(), u"x" + std::u16string(64, u'y') + std::u16string(300, u'z'));
}

TEST(XmlJsonCommon, StreamBytes) {
  std::string Big(40000, 'q');
  // A different last byte exposes a read that loses the end.
  Big[39999] = 'e';
  TMemoryStream S(Big);
  S.SetPosition(5);
  // Reading starts at the current position, not at the beginning, which is why the position is set
  // again before the later reads.
  EXPECT_EQ(ReadStreamBytes(&S), Big.substr(5));
  S.SetPosition(0);
  // The limit is inclusive: 40000 bytes exceed 39999 and throw, but a limit of exactly 40000
  // passes.
  EXPECT_THROW(ReadStreamBytes(&S, 39999), EStreamError);
  S.SetPosition(0);
  EXPECT_EQ(ReadStreamBytes(&S, 40000).size(), 40000u);
  try {
    ReadStreamBytes(nullptr);
    FAIL();
  } catch (const EStreamError& E) {
    EXPECT_STREQ(E.what(), "Stream is not assigned");
  }
  EXPECT_THROW(WriteStreamBytes(nullptr, "x"), EStreamError);
  TMemoryStream Out;
  // An empty write is accepted and leaves nothing in the stream.
  WriteStreamBytes(&Out, "");
  WriteStreamBytes(&Out, "abc");
  EXPECT_EQ(Out.Data(), "abc");
}

}  // namespace
}  // namespace Meterix
