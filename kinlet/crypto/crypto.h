// The crypto facade: the one header the protocol clients include.
#pragma once

#include "kinlet/crypto/crypto_error.h"
#include "kinlet/crypto/crypto_hashing.h"
#include "kinlet/crypto/hash_algorithm_kind.h"
#include "kinlet/crypto/kinlet_crypto_hash.h"
#include "kinlet/crypto/kinlet_crypto_hmac.h"
#include "kinlet/crypto/pbkdf2.h"
#include "kinlet/crypto/hmac_secret_length.h"
#include "kinlet/crypto/kinlet_crypto_cipher.h"
#include "kinlet/crypto/asn1_document.h"
#include "kinlet/crypto/big_integer.h"
#include "kinlet/crypto/public_key.h"
#include "kinlet/crypto/ec_cryptography.h"
#include "kinlet/crypto/nist_curve.h"
