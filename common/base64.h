// Base64 with the standard alphabet of RFC 4648 and '=' padding.
#pragma once

// Encodes n bytes of src, writing characters only below dstSize; a NUL
// follows when the result is below dstSize. Answers min(encoded length,
// dstSize); a null dst only answers. n of 0 or less encodes nothing.
int b64_encode(char *dst, int dstSize, const void *src, int n);

// Decodes src, whose length must be a multiple of 4 (else 0). With a dst,
// dstSize must hold three quarters of that length (else 0, nothing written);
// dst is then zero-filled whole. Characters outside the alphabet ('='
// included) are skipped; every group of four yields three bytes, missing
// characters count as 0. Answers three times the number of groups, so the
// decoded text is always followed by a zero byte. A null dst only answers.
int b64_decode(void *dst, int dstSize, const char *src);

#ifdef VARN_SERVER_BUILD
// The four characters of one group of n = 1, 2 or 3 bytes, padded.
void encode_block(char *out, const unsigned char *in, int n);
// Four 6-bit values into three bytes.
void decode_block(unsigned char *out, const unsigned char *in);
#endif
