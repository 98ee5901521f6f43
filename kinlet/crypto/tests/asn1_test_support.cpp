#include "kinlet/crypto/tests/asn1_test_support.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "kinlet/crypto/asn1_data_type.h"
#include "kinlet/crypto/hex_text.h"

extern char** environ;

namespace Kinlet::Crypto::Testing {

namespace {

const char* ClassName(TKinletCryptoLexemClass Class) {
  switch (Class) {
    case TKinletCryptoLexemClass::lcLexem: return "lexem";
    case TKinletCryptoLexemClass::lcOid: return "oid";
    case TKinletCryptoLexemClass::lcComplex: return "complex";
    case TKinletCryptoLexemClass::lcArray: return "array";
    case TKinletCryptoLexemClass::lcRoot: return "root";
  }
  return "?";
}

std::string NodeText(const TKinletCryptoLexemInfo& Node) {
  char Tag[8];
  std::snprintf(Tag, sizeof Tag, "%02X", Node.Tag);
  std::string Text = std::string(ClassName(Node.NodeClass())) + " " + ASN1ClassInfo(Node.DataType()).Name;
  if (Node.DataType() == TKinletCryptoASN1DataType::dtSimpleChoice) Text += "~";
  Text += std::string(" ") + Tag;
  std::string Flags;
  if (Node.Absent()) Flags += 'a';
  if (Node.Implicit()) Flags += 'i';
  if (Node.Optional()) Flags += 'o';
  if (!Flags.empty()) Text += " " + Flags;
  if (!Node.Name.empty()) Text += " \"" + Node.Name + "\"";
  if (Node.NodeClass() == TKinletCryptoLexemClass::lcOid) {
    const auto& Fixed = static_cast<const TKinletCryptoOidLexemInfo&>(Node).FixedOid;
    if (!Fixed.empty()) Text += " = " + Fixed;
  }
  if (!Node.ChoiceTypes.Empty()) {
    std::string Types;
    for (int I = 0; I < KinletCryptoASN1DataTypeCount; ++I) {
      const auto T = static_cast<TKinletCryptoASN1DataType>(I);
      if (!Node.ChoiceTypes.Contains(T)) continue;
      if (!Types.empty()) Types += "|";
      Types += ASN1ClassInfo(T).Name;
    }
    Text += " <" + Types + ">";
  }
  return Text;
}

void DumpInto(const TKinletCryptoLexemInfo& Node, int Depth, std::string& Out) {
  Out += std::string(static_cast<size_t>(Depth) * 2, ' ') + NodeText(Node) + "\n";
  if (!Node.IsComplex()) return;
  const auto& Complex = static_cast<const TKinletCryptoComplexLexemInfo&>(Node);
  for (size_t I = 0; I < Complex.Children.Count(); ++I) DumpInto(*Complex.Children[I], Depth + 1, Out);
}

}  // namespace

std::string DumpTree(const TKinletCryptoLexemInfo& Node) {
  std::string Out;
  DumpInto(Node, 0, Out);
  return Out;
}

std::string DumpInline(const TKinletCryptoLexemInfo& Node) {
  std::string Text = NodeText(Node);
  if (Node.IsComplex()) {
    const auto& Complex = static_cast<const TKinletCryptoComplexLexemInfo&>(Node);
    if (Complex.Children.Count() > 0) {
      Text += " {";
      for (size_t I = 0; I < Complex.Children.Count(); ++I) Text += (I ? ", " : " ") + DumpInline(*Complex.Children[I]);
      Text += " }";
    }
  }
  return Text;
}

std::string Outcome(const std::function<void()>& Call) {
  try {
    Call();
  } catch (const EKinletCryptoError& E) {
    return "code " + std::to_string(static_cast<int>(E.ErrorCode)) + ": " + E.what();
  } catch (const EConvertError& E) {
    return std::string("convert: ") + E.what();
  } catch (const std::exception& E) {
    return std::string("other: ") + E.what();
  }
  return "ok";
}

std::optional<TKinletCryptoErrorCode> ErrorCodeOf(const std::function<void()>& Call) {
  try {
    Call();
  } catch (const EKinletCryptoError& E) {
    return E.ErrorCode;
  }
  return std::nullopt;
}

std::string RunCapture(const std::vector<std::string>& Args, int* Status, const std::string& StandardInput) {
  int Out[2], In[2];
  if (pipe2(Out, O_CLOEXEC) != 0 || pipe2(In, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  posix_spawn_file_actions_t Actions;
  posix_spawn_file_actions_init(&Actions);
  posix_spawn_file_actions_adddup2(&Actions, Out[1], 1);
  posix_spawn_file_actions_adddup2(&Actions, In[0], 0);
  std::vector<char*> Argv;
  for (const auto& A : Args) Argv.push_back(const_cast<char*>(A.c_str()));
  Argv.push_back(nullptr);
  pid_t Pid = 0;
  const int Error = posix_spawnp(&Pid, Argv[0], &Actions, nullptr, Argv.data(), environ);
  posix_spawn_file_actions_destroy(&Actions);
  close(Out[1]);
  close(In[0]);
  if (Error != 0) {
    close(Out[0]);
    close(In[1]);
    throw std::runtime_error("cannot start " + Args[0]);
  }
  // Small inputs only: the whole text fits the pipe before the reader starts.
  if (!StandardInput.empty()) [[maybe_unused]] const auto Written = write(In[1], StandardInput.data(), StandardInput.size());
  close(In[1]);
  std::string Output;
  char Buffer[65536];
  for (;;) {
    const ssize_t N = read(Out[0], Buffer, sizeof Buffer);
    if (N <= 0) break;
    Output.append(Buffer, static_cast<size_t>(N));
  }
  close(Out[0]);
  int WaitStatus = 0;
  waitpid(Pid, &WaitStatus, 0);
  if (Status) *Status = WIFEXITED(WaitStatus) ? WEXITSTATUS(WaitStatus) : -1;
  return Output;
}

std::string ReadFileText(const std::string& Path) {
  std::ifstream In(Path, std::ios::binary);
  if (!In) throw std::runtime_error("cannot open " + Path);
  std::stringstream S;
  S << In.rdbuf();
  return S.str();
}

TBytes ReadFileBytes(const std::string& Path) {
  const std::string Text = ReadFileText(Path);
  return TBytes(Text.begin(), Text.end());
}

void WriteFileBytes(const std::string& Path, const TBytes& Data) {
  std::ofstream Out(Path, std::ios::binary | std::ios::trunc);
  Out.write(reinterpret_cast<const char*>(Data.data()), static_cast<std::streamsize>(Data.size()));
  if (!Out) throw std::runtime_error("cannot write " + Path);
}

std::vector<TBytes> PemCertificates(const std::string& Text) {
  static const std::string Begin = "-----BEGIN CERTIFICATE-----", End = "-----END CERTIFICATE-----";
  std::vector<TBytes> Result;
  size_t Pos = 0;
  while ((Pos = Text.find(Begin, Pos)) != std::string::npos) {
    const size_t BodyStart = Pos + Begin.size();
    const size_t Stop = Text.find(End, BodyStart);
    if (Stop == std::string::npos) break;
    std::string Base64;
    for (size_t I = BodyStart; I < Stop; ++I)
      if (!std::isspace(static_cast<unsigned char>(Text[I]))) Base64 += Text[I];
    TBytes Der(Base64.size() / 4 * 3 + 3);
    const int N = EVP_DecodeBlock(Der.data(), reinterpret_cast<const unsigned char*>(Base64.data()),
                                  static_cast<int>(Base64.size()));
    if (N < 0) throw std::runtime_error("bad base64 in PEM block");
    size_t Padding = 0;
    if (!Base64.empty() && Base64.back() == '=') ++Padding;
    if (Base64.size() > 1 && Base64[Base64.size() - 2] == '=') ++Padding;
    Der.resize(static_cast<size_t>(N) - Padding);
    Result.push_back(std::move(Der));
    Pos = Stop + End.size();
  }
  return Result;
}

std::string ScratchFolder() {
  const char* Base = std::getenv("TMPDIR");
  std::string Template = std::string(Base && *Base ? Base : "/tmp") + "/asn1-test-XXXXXX";
  if (!mkdtemp(Template.data())) throw std::runtime_error("mkdtemp failed");
  return Template;
}

TBytes GenConfDer(const std::string& Config) {
  const std::string Folder = ScratchFolder();
  const std::string ConfPath = Folder + "/gen.cnf", DerPath = Folder + "/out.der";
  {
    std::ofstream Out(ConfPath);
    Out << Config;
  }
  int Status = 0;
  RunCapture({"openssl", "asn1parse", "-genconf", ConfPath, "-out", DerPath, "-noout"}, &Status);
  if (Status != 0) throw std::runtime_error("openssl asn1parse -genconf failed for:\n" + Config);
  TBytes Der = ReadFileBytes(DerPath);
  std::remove(ConfPath.c_str());
  std::remove(DerPath.c_str());
  rmdir(Folder.c_str());
  return Der;
}

}  // namespace Kinlet::Crypto::Testing
