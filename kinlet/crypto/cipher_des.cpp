/*
 * Runs single and triple DES through DesCryptBlock, where the direction depends only on the subkey
 * set passed in. ExpandKey places the sets in the order the block methods read them, so it has to
 * run before a block is processed.
 */
#include "kinlet/crypto/cipher_des.h"

namespace Kinlet::Crypto {

static_assert(sizeof(TDesSubkeys) == 128);

TDesSubkeys& TCipher_1DES::SubkeySet(int Index) {
  // Sets lie 128 bytes apart: set 5 fills bytes 640 to 767 of the triple-DES schedule, while the
  // 256 bytes of single DES hold only sets 0 and 1.
  return *reinterpret_cast<TDesSubkeys*>(FKeySchedule.data() + 128 * Index);
}

void TCipher_1DES::ExpandKey(const TBytes& Key, const uint8_t* IV) {
  CheckKeyLength(Key.size());
  DesKeySchedule(Key.data(), SubkeySet(0), SubkeySet(1));
  FinishKey(IV);
}

void TCipher_1DES::EncryptBlock(uint8_t* Block) { DesCryptBlock(Block, SubkeySet(0)); }

void TCipher_1DES::DecryptBlock(uint8_t* Block) { DesCryptBlock(Block, SubkeySet(1)); }

void TCipher_3DES::ExpandKey(const TBytes& Key, const uint8_t* IV) {
  CheckKeyLength(Key.size());
  const uint8_t* K1 = Key.data();
  const uint8_t* K2 = Key.data() + 8;
  const uint8_t* K3 = Key.size() == 24 ? Key.data() + 16 : K1;
  // E(K1) D(K2) E(K3) for encryption; D(K3) E(K2) D(K1) for decryption.
  DesKeySchedule(K1, SubkeySet(0), SubkeySet(5));
  // The outputs are swapped for the middle key, since encryption runs it backwards (set 1) and
  // decryption forwards (set 4).
  DesKeySchedule(K2, SubkeySet(4), SubkeySet(1));
  DesKeySchedule(K3, SubkeySet(2), SubkeySet(3));
  FinishKey(IV);
}

void TCipher_3DES::EncryptBlock(uint8_t* Block) {
  DesCryptBlock(Block, SubkeySet(0));
  DesCryptBlock(Block, SubkeySet(1));
  DesCryptBlock(Block, SubkeySet(2));
}

void TCipher_3DES::DecryptBlock(uint8_t* Block) {
  DesCryptBlock(Block, SubkeySet(3));
  DesCryptBlock(Block, SubkeySet(4));
  DesCryptBlock(Block, SubkeySet(5));
}

}  // namespace Kinlet::Crypto
