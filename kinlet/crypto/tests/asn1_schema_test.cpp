// The schema language, its compiler, the node tree and the cache of the
// library's predefined schemas.
#include <gtest/gtest.h>

#include "kinlet/crypto/asn1_compiler.h"
#include "kinlet/crypto/asn1_data_type.h"
#include "kinlet/crypto/asn1_schema_cache.h"
#include "kinlet/crypto/tests/asn1_test_support.h"
#include "tests/support/temp_data_folder.h"
#include "kinlet/crypto/tests/crypto_test_support.h"

namespace Kinlet::Crypto {
namespace {

using namespace Testing;
using enum TKinletCryptoASN1DataType;
using Desc = TKinletCryptoASN1Description;

std::string Compiled(const std::string& Text) {
  std::string Result;
  const std::string Status = Outcome([&] {
    auto Root = TKinletCryptoASN1Compiler::CompileSchema(Text);
    const auto& Children = Root->Children;
    for (size_t I = 0; I < Children.Count(); ++I) Result += (I ? " | " : "") + DumpInline(*Children[I]);
  });
  return Status == "ok" ? Result : Status;
}

const std::string BadFormat = "code 13: The input data has an invalid format";

TEST(Asn1Schema, LanguageCases) {
  struct TCase {
    const char* Text;
    std::string Expected;
  };
  const TCase Cases[] = {
      // Choices of plain types become one node that takes either type.
      {"CHOICE { UTCTIME, GENTIME }", "lexem CHOICE~ 3F a <UTCTIME|GENTIME>"},
      {"\"T\" OPTIONAL CHOICE { \"U\" UTCTIME, \"G\" GENTIME }", "lexem CHOICE~ 3F ao \"T\" <UTCTIME|GENTIME>"},
      // BIT is no plain type; an IMPLICIT alternative keeps the choice complex too.
      {"CHOICE { INT, BIT }", "complex CHOICE 3F a { lexem INT 02 a, complex BIT 03 a }"},
      {"CHOICE { [0] IMPLICIT INT, BOOL }", "complex CHOICE 3F a { lexem INT 80 ai, lexem BOOL 01 a }"},
      {"CHOICE { IMPLICIT [0] INT }", BadFormat},
      // Tags: explicit wrappers are constructed context tags, implicit
      // primitives keep the type's form, implicit SEQ/SET stay constructed.
      {"[3] SEQ { INT }", "complex SEQ A3 a { lexem INT 02 a }"},
      {"[1] IMPLICIT BIT", "complex BIT 81 ai"},
      {"[2] IMPLICIT SEQ { INT }", "complex SEQ A2 ai { lexem INT 02 a }"},
      {"[2] IMPLICIT SET { INT }", "complex SET A2 ai { lexem INT 02 a }"},
      {"[30] INT", "lexem INT BE a"},
      {"[0] ANY", "complex ANY A0 a"},
      {"ANY", "complex ANY FF a"},
      // Tag numbers above 30 need the high-number form, which one
      // identifier octet cannot hold: [31] would be BF, [32] a second [0].
      {"[31] INT", BadFormat},
      {"[32] INT", BadFormat},
      {"[-1] INT", BadFormat},
      {"[x] INT", "convert: 'x' is not a valid integer value"},
      {"[ 3] INT", "convert: ' 3' is not a valid integer value"},
      // IMPLICIT needs a tag number and a type with an identifier of its own.
      {"IMPLICIT INT", BadFormat},
      {"[0] IMPLICIT ANY", BadFormat},
      {"[0] IMPLICIT ARRAY", BadFormat},
      {"[0] IMPLICIT CHOICE { INT }", BadFormat},
      // Arrays.
      {"INT[]", "array INT 02 a"},
      {"INT []", "array INT 02 a"},
      {"INT [ ]", BadFormat},
      {"SEQ[] { INT, BOOL }", "array SEQ 30 a { lexem INT 02 a, lexem BOOL 01 a }"},
      {"ARRAY", "complex ARRAY 3F a"},
      {"ARRAY[] { INT }", "array ARRAY 3F a { lexem INT 02 a }"},
      // Words are upper case only.
      {"int", BadFormat},
      {"INTEGER", BadFormat},
      // Separators may stand before a closing brace, except in an ARRAY body.
      {"SEQ { INT, }", "complex SEQ 30 a { lexem INT 02 a }"},
      {"SET {INT ,  }", "complex SET 31 a { lexem INT 02 a }"},
      {"ARRAY { INT, }", BadFormat},
      {"INT, ", BadFormat},
      {" , INT,BOOL", "lexem INT 02 a | lexem BOOL 01 a"},
      // Bodies.
      {"SEQ", BadFormat},
      {"SET", BadFormat},
      {"CHOICE", BadFormat},
      {"BIT", "complex BIT 03 a"},
      {"OCTSTR { INT }", "complex OCTSTR 04 a { lexem INT 02 a }"},
      {"SEQ { INT", BadFormat},
      {"SEQ { SEQ { INT }", BadFormat},
      {"INT { BOOL }", BadFormat},
      {"\"Open INT", BadFormat},
      {"[3 INT", BadFormat},
      // NULL counts as present at once; a fixed OID makes its ancestors present.
      {"\"N\" NULL", "lexem NULL 05 \"N\""},
      {"SEQ { SEQ { OID(1.2.840.113549.1.1.1), NULL }, INT }",
       "complex SEQ 30 { complex SEQ 30 { oid OID 06 = 1.2.840.113549.1.1.1, lexem NULL 05 }, lexem INT 02 a }"},
      {"OID (1.2.3", BadFormat},
      {"\"A\"OPTIONAL[4]IMPLICIT OCTSTR", "complex OCTSTR 84 aio \"A\""},
      {"", BadFormat},
  };
  for (const auto& C : Cases) EXPECT_EQ(Compiled(C.Text), C.Expected) << C.Text;
}

TEST(Asn1Schema, TypeTableLookups) {
  // Every row's word and identifier lead back to the row, except where an
  // earlier row claims them first (CHOICE, and the structural 3F).
  for (int I = 0; I < KinletCryptoASN1DataTypeCount; ++I) {
    const auto Type = static_cast<TKinletCryptoASN1DataType>(I);
    const TASN1ClassInfo& Info = ASN1ClassInfo(Type);
    const auto ByName = DataTypeByName(Info.Name);
    const auto ByTag = DataTypeByTag(Info.Tag);
    if (Type == dtSimpleChoice) {
      EXPECT_EQ(ByName, dtChoice);
    } else {
      EXPECT_EQ(ByName, Type) << Info.Name;
    }
    if (Info.Tag == 0x3F) {
      EXPECT_EQ(ByTag, dtAny);
    } else {
      EXPECT_EQ(ByTag, Type) << Info.Name;
    }
  }
  EXPECT_EQ(DataTypeByTag(0x17), dtUTCTime);
  EXPECT_EQ(DataTypeByTag(0x1E), dtBMPString);
  for (uint8_t Unknown : {0x00, 0x07, 0x10, 0x23, 0x24, 0xA0, 0xFF})
    EXPECT_EQ(ErrorCodeOf([&] { DataTypeByTag(Unknown); }), TKinletCryptoErrorCode::seInvalidDataFormat) << int(Unknown);
  for (const char* Unknown : {"", "Seq", "SEQUENCE", "STRING"})
    EXPECT_EQ(ErrorCodeOf([&] { DataTypeByName(Unknown); }), TKinletCryptoErrorCode::seInvalidDataFormat) << Unknown;
  // An identifier read from input: a high tag number is never in the table.
  EXPECT_EQ(DataTypeOfTag({0x02, 2}), dtInteger);
  EXPECT_EQ(ErrorCodeOf([] { DataTypeOfTag({0x1F, 31}); }), TKinletCryptoErrorCode::seInvalidDataFormat);
  EXPECT_EQ(ErrorCodeOf([] { DataTypeOfTag({0x3F, 200}); }), TKinletCryptoErrorCode::seInvalidDataFormat);
}

TEST(Asn1Schema, TwelvePredefinedSchemasCompile) {
  for (int I = 0; I < KinletCryptoASN1DescriptionCount; ++I) {
    const auto D = static_cast<Desc>(I);
    std::string Dump;
    EXPECT_EQ(Outcome([&] { Dump = DumpTree(*Asn1SchemaCopy(D)); }), "ok") << Asn1SchemaText(D);
    EXPECT_NE(Dump.find('\n'), Dump.rfind('\n')) << "schema " << I << " has no elements";
  }
  EXPECT_THROW(Asn1SchemaText(static_cast<Desc>(12)), std::out_of_range);
  // The string choice is one simple choice of its ten types; the complex
  // and wrapped choices stay complex.
  EXPECT_EQ(DumpInline(*Asn1SchemaCopy(Desc::asn1_STRING_DESC)->Children[0]),
            "complex SEQ 30 a { lexem CHOICE~ 3F a \"Value\" <UTF8STR|NUMERICSTR|PRINTABLESTR|TELETEXSTR|"
            "VIDEOTEXSTR|IA5STR|GRAPHICSTR|VISIBLESTR|GENERALSTR|BMPSTR> }");
  EXPECT_EQ(DumpInline(*Asn1SchemaCopy(Desc::asn1_WRAPPED_CHOICE_DESC)->Children[0]),
            "complex SEQ 30 a { complex CHOICE A0 a \"Value\" { lexem INT 02 a \"IntegerValue\", complex ANY FF a "
            "\"OpaqueValue\" } }");
}

TEST(Asn1Schema, CertificateTreeGolden) {
  const std::string Golden = Meterix::Testing::ReadFile(std::string(KINLET_CRYPTO_TEST_DATA_DIR) + "/asn1_certificate_tree.txt");
  EXPECT_EQ(DumpTree(*Asn1SchemaCopy(Desc::asn1_CERTIFICATE_DESC)), Golden);
}

TEST(Asn1Schema, CopiesAreDeepAndPrivate) {
  auto First = Asn1SchemaCopy(Desc::asn1_CERTIFICATE_DESC);
  auto Second = Asn1SchemaCopy(Desc::asn1_CERTIFICATE_DESC);
  EXPECT_EQ(First->Parent, nullptr);
  TKinletCryptoLexemInfo* Version = First->FindByName("Version");
  Version->Name = "Changed";
  Version->LexemData.Bytes = {1, 2, 3};
  EXPECT_EQ(Second->FindByName("Version")->Name, "Version");
  EXPECT_TRUE(Second->FindByName("Version")->LexemData.Bytes.empty());
  EXPECT_EQ(Asn1SchemaCopy(Desc::asn1_CERTIFICATE_DESC)->FindByName("Version")->Name, "Version");
  // Every child's parent is the node that holds it, all the way down.
  std::function<void(const TKinletCryptoLexemInfo&)> CheckParents = [&](const TKinletCryptoLexemInfo& Node) {
    if (!Node.IsComplex()) return;
    const auto& Complex = static_cast<const TKinletCryptoComplexLexemInfo&>(Node);
    for (size_t I = 0; I < Complex.Children.Count(); ++I) {
      EXPECT_EQ(Complex.Children[I]->Parent, &Node) << Complex.Children[I]->Name;
      CheckParents(*Complex.Children[I]);
    }
  };
  CheckParents(*Second);
}

TEST(Asn1Schema, CloneAssignAndClassChange) {
  auto Root = TKinletCryptoASN1Compiler::CompileSchema("\"S\" SEQ[] { \"A\" INT, \"O\" OID(1.2.3), \"C\" CHOICE { \"X\" INT, \"Y\" BIT } }");
  auto* Array = static_cast<TKinletCryptoArrayLexemInfo*>(Root->Children[0]);
  Array->LexemData.Bytes = {9, 8, 7};
  Array->LexemData.Offset = 42;
  static_cast<TKinletCryptoComplexLexemInfo*>(Array->FindByName("C"))->Selected = 1;

  auto Copy = Array->Clone(TKinletCryptoLexemClass::lcComplex);
  EXPECT_EQ(Copy->NodeClass(), TKinletCryptoLexemClass::lcComplex);
  EXPECT_EQ(Copy->Parent, Array);
  EXPECT_EQ(Copy->LexemData.Bytes, (TBytes{9, 8, 7}));
  EXPECT_EQ(Copy->LexemData.Offset, 42);
  // The fixed OID made its ancestors present when it was compiled.
  EXPECT_EQ(DumpInline(*Copy), "complex SEQ 30 \"S\" { lexem INT 02 a \"A\", oid OID 06 \"O\" = 1.2.3, complex CHOICE 3F a \"C\" "
                               "{ lexem INT 02 a \"X\", complex BIT 03 a \"Y\" } }");
  auto* CopiedChoice = static_cast<TKinletCryptoComplexLexemInfo*>(Copy->FindByName("C"));
  EXPECT_EQ(CopiedChoice->Selected, 1);
  EXPECT_EQ(CopiedChoice->GetActual()->Name, "Y");
  // A copy into a plain class keeps the node's own data and drops the children.
  auto Plain = Array->Clone(TKinletCryptoLexemClass::lcLexem);
  EXPECT_EQ(DumpInline(*Plain), "lexem SEQ 30 \"S\"");
  // AssignTo replaces the target's bytes with a copy of its own.
  TKinletCryptoLexemInfo Target;
  Target.LexemData.Bytes = {1, 1, 1, 1, 1};
  Array->AssignTo(Target);
  EXPECT_EQ(Target.LexemData.Bytes, (TBytes{9, 8, 7}));
  EXPECT_EQ(Target.Parent, nullptr);
}

TEST(Asn1Schema, ArrayCountsAndChoiceSelection) {
  auto Root = TKinletCryptoASN1Compiler::CompileSchema(
      "\"List\" SEQ[] { \"Item\" INT }, \"Ints\" INT[], \"Pick\" CHOICE { \"P\" INT, \"Q\" SEQ { \"Deep\" BOOL } }");
  TKinletCryptoLexemInfo* List = Root->FindByName("List");
  EXPECT_EQ(List->GetCount(), 0);
  EXPECT_EQ(ErrorCodeOf([&] { List->GetItem(0); }), TKinletCryptoErrorCode::seInvalidInputArgs);
  List->SetCount(3);
  EXPECT_EQ(List->GetCount(), 3);
  EXPECT_EQ(List->GetItem(2)->Parent, List);
  EXPECT_EQ(List->GetItem(2)->NodeClass(), TKinletCryptoLexemClass::lcArray);
  EXPECT_EQ(ErrorCodeOf([&] { List->GetItem(3); }), TKinletCryptoErrorCode::seInvalidInputArgs);
  List->SetCount(1);
  EXPECT_EQ(List->GetCount(), 1);
  List->SetCount(0);
  EXPECT_EQ(List->GetCount(), 0);
  // Only array types take a count; plain nodes refuse items altogether.
  EXPECT_EQ(ErrorCodeOf([&] { Root->FindByName("Ints")->SetCount(2); }), TKinletCryptoErrorCode::seCannotConvert);
  EXPECT_EQ(ErrorCodeOf([&] { List->FindByName("Item")->SetCount(1); }), TKinletCryptoErrorCode::seCannotConvert);
  EXPECT_EQ(ErrorCodeOf([&] { List->FindByName("Item")->GetItem(0); }), TKinletCryptoErrorCode::seInvalidInputArgs);

  TKinletCryptoLexemInfo* Pick = Root->FindByName("Pick");
  EXPECT_EQ(Pick->GetActual(), Pick);
  EXPECT_EQ(ErrorCodeOf([&] { Pick->SelectChoice("Nope"); }), TKinletCryptoErrorCode::seInvalidInputArgs);
  EXPECT_EQ(ErrorCodeOf([&] { List->SelectChoice("Item"); }), TKinletCryptoErrorCode::seInvalidInputArgs);
  Pick->SelectChoice("Q");
  EXPECT_EQ(Pick->GetActual()->Name, "Q");
  EXPECT_FALSE(Pick->Absent());
  EXPECT_FALSE(Pick->GetActual()->Absent());
  EXPECT_FALSE(Root->Absent());
  EXPECT_TRUE(static_cast<TKinletCryptoComplexLexemInfo*>(Pick)->Children[0]->Absent());
  // Once chosen, the choice is searched through its chosen alternative only.
  EXPECT_EQ(Root->FindByName("Deep")->Parent, Pick->GetActual());
  EXPECT_EQ(ErrorCodeOf([&] { Root->FindByName("P"); }), TKinletCryptoErrorCode::seElementNotFound);
}

TEST(Asn1Schema, FindByNameOrder) {
  auto Root = TKinletCryptoASN1Compiler::CompileSchema(
      "SEQ { \"Deep\" SEQ { \"X\" INT, \"Twin\" INT }, \"Twin\" BOOL, \"Arr\" SEQ[] { \"InArr\" INT }, "
      "\"Ch\" CHOICE { \"Alt1\" SEQ { \"InAlt1\" INT }, \"Alt2\" SEQ { \"InAlt2\" INT } } }");
  // The shallowest element wins over an earlier one deeper down.
  EXPECT_EQ(Root->FindByName("Twin")->DataType(), dtBoolean);
  EXPECT_EQ(Root->FindByName("X")->DataType(), dtInteger);
  // Without repetitions an array is searched through its template; once it
  // has repetitions, only they are searched.
  EXPECT_EQ(Root->FindByName("InArr")->Parent->Name, "Arr");
  TKinletCryptoLexemInfo* Arr = Root->FindByName("Arr");
  Arr->SetCount(2);
  Arr->GetItem(1)->Name = "Second";
  EXPECT_EQ(Root->FindByName("InArr")->Parent, Arr->GetItem(0));
  // An unselected choice is searched through all alternatives, a selected
  // one only through its choice.
  EXPECT_EQ(Root->FindByName("InAlt2")->Parent->Name, "Alt2");
  Root->FindByName("Ch")->SelectChoice("Alt1");
  EXPECT_EQ(Root->FindByName("Alt1")->Name, "Alt1");
  EXPECT_EQ(ErrorCodeOf([&] { Root->FindByName("InAlt2"); }), TKinletCryptoErrorCode::seElementNotFound);
  EXPECT_EQ(Outcome([&] { Root->FindByName("Missing"); }), "code 17: ASN.1 element 'Missing' was not found");
  EXPECT_EQ(Outcome([&] { Root->FindByName("Deep")->FindByName("X")->FindByName("X"); }),
            "code 17: ASN.1 element 'X' was not found");
}

TEST(Asn1Schema, NodeForwardersNeedARoot) {
  TKinletCryptoLexemInfo Loose;
  Loose.LexemData.DataType = dtInteger;
  Loose.LexemData.Length = 1;
  EXPECT_EQ(ErrorCodeOf([&] { Loose.GetInteger(); }), TKinletCryptoErrorCode::seInvalidInputArgs);
}

}  // namespace
}  // namespace Kinlet::Crypto
