// Signed texts for the trust tests, made once with the private keys in tests/data: the root is
// RFC 6979's P-256 example key (rfc6979_p256.pem), the other key certified_p256.pem.
#pragma once

namespace fixtures {

constexpr const char* kRootKey =
    "ecdsa-p256:60fed4ba255a9d31c961eb74c6356d68c049b8923b61fa6ce669622e60f29fb6"
    "7903fe1008b8bc99a41ae9e95628bc64f2f1b20c2d7e9f5177a3c294d4462299";
constexpr const char* kOtherKey =
    "ecdsa-p256:fea2959b270e8cdf735deb32edfd7874d896597c696a266cde243b081c40c8a5"
    "378f074a68d3e009b36775e7a207b23d998d83ea86ef2c264a62fa40e0145a9b";
constexpr const char* kOtherPoint =
    "fea2959b270e8cdf735deb32edfd7874d896597c696a266cde243b081c40c8a5"
    "378f074a68d3e009b36775e7a207b23d998d83ea86ef2c264a62fa40e0145a9b";

// The other key certified by the root, issued 1700000000, expiring 1800000000.
constexpr const char* kCertificateBody =
    "zelmora-certificate 1\n"
    "key ecdsa-p256:fea2959b270e8cdf735deb32edfd7874d896597c696a266cde243b081c40c8a5"
    "378f074a68d3e009b36775e7a207b23d998d83ea86ef2c264a62fa40e0145a9b\n"
    "issued 1700000000\n"
    "expires 1800000000\n";
constexpr const char* kCertificateByRoot =
    "f188fdc81d6bdc03f79883187bf8487a4b1fb056f58db2f0eb0fcd4c10a1b2f7"
    "e3b722841d1088f698229dd506cdbfeb639284487f2e8b3492f314fc8ddd8fef";
// The same certificate signed by the other key itself.
constexpr const char* kCertificateByOther =
    "edb9bba36717a18d48aaa61fb095c88185109164002212894fc04f226fd38f29"
    "113d9023147c7b98803dc24ac325a1ea7c0208e35e8b2b781bdf955feb29db8c";

}  // namespace fixtures
