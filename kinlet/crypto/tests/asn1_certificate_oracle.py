# Reference values of DER certificates from Debian's python3-cryptography
# (OpenSSL and its own parser underneath), for the ASN.1 document tests.
# Reads one DER file path per line on standard input and prints one line
# per file, tab-separated: the path, then key=value fields.  Times are the
# local date-time of the TZ variable as days since 1899-12-30.
import os
import sys
from datetime import date, timezone

from cryptography import x509
from cryptography.hazmat.primitives import serialization
from cryptography.hazmat.primitives.asymmetric import dsa, ec, ed448, ed25519, rsa, x448, x25519
from zoneinfo import ZoneInfo

ZONE = ZoneInfo(os.environ.get("TZ", "UTC"))
Encoding = serialization.Encoding
PublicFormat = serialization.PublicFormat


def local_days(utc_naive):
    try:
        local = utc_naive.replace(tzinfo=timezone.utc).astimezone(ZONE).replace(tzinfo=None)
    except (OverflowError, ValueError):
        return "out-of-range"
    whole = (local.date() - date(1899, 12, 30)).days
    fraction = (local.hour * 3600 + local.minute * 60 + local.second) / 86400
    return repr(whole + fraction if whole >= 0 else whole - fraction)


def der_integer(value):
    body = value.to_bytes((value.bit_length() + 8) // 8, "big")
    n = len(body)
    length = bytes([n]) if n < 128 else bytes([0x80 | ((n.bit_length() + 7) // 8)]) + n.to_bytes((n.bit_length() + 7) // 8, "big")
    return b"\x02" + length + body


def magnitude(value):
    return value.to_bytes(max(1, (value.bit_length() + 7) // 8), "big").hex()


def curve_oid(curve):
    for name in dir(ec.EllipticCurveOID):
        if name.startswith("_"):
            continue
        oid = getattr(ec.EllipticCurveOID, name)
        try:
            if ec.get_curve_for_oid(oid).name == curve.name:
                return oid.dotted_string
        except Exception:
            pass
    return "unknown"


def describe(der):
    fields = {}
    cert = x509.load_der_x509_certificate(der)
    fields["load"] = "ok"
    fields["tbslen"] = str(len(cert.tbs_certificate_bytes))
    fields["nb"] = local_days(cert.not_valid_before)
    fields["na"] = local_days(cert.not_valid_after)
    try:
        key = cert.public_key()
    except Exception as error:
        fields["key"] = "unsupported:" + type(error).__name__
        return fields
    if isinstance(key, rsa.RSAPublicKey):
        numbers = key.public_numbers()
        fields.update(key="rsa", alg="1.2.840.113549.1.1.1",
                      spk=key.public_bytes(Encoding.DER, PublicFormat.PKCS1).hex(),
                      n=magnitude(numbers.n), e=magnitude(numbers.e))
    elif isinstance(key, ec.EllipticCurvePublicKey):
        fields.update(key="ec", alg="1.2.840.10045.2.1", params=curve_oid(key.curve),
                      spk=key.public_bytes(Encoding.X962, PublicFormat.UncompressedPoint).hex(),
                      spk2=key.public_bytes(Encoding.X962, PublicFormat.CompressedPoint).hex())
    elif isinstance(key, dsa.DSAPublicKey):
        fields.update(key="dsa", alg="1.2.840.10040.4.1", spk=der_integer(key.public_numbers().y).hex())
    else:
        raw = key.public_bytes(Encoding.Raw, PublicFormat.Raw).hex()
        for kind, oid, name in ((ed25519.Ed25519PublicKey, "1.3.101.112", "ed25519"),
                                (ed448.Ed448PublicKey, "1.3.101.113", "ed448"),
                                (x25519.X25519PublicKey, "1.3.101.110", "x25519"),
                                (x448.X448PublicKey, "1.3.101.111", "x448")):
            if isinstance(key, kind):
                fields.update(key=name, alg=oid, spk=raw)
    return fields


for line in sys.stdin:
    path = line.rstrip("\n")
    if not path:
        continue
    try:
        with open(path, "rb") as f:
            fields = describe(f.read())
    except Exception as error:
        fields = {"load": "error", "reason": type(error).__name__ + ": " + str(error).replace("\t", " ").replace("\n", " ")}
    print(path + "\t" + "\t".join(k + "=" + v for k, v in fields.items()), flush=True)
