-- Conversion between encodings: the conversions a new cluster has, convert()
-- between two encodings named in any spelling, and the failures.  The
-- database is SQL_ASCII, so convert_to and convert_from convert nothing.
\set VERBOSITY verbose
-- Every encoding but SQL_ASCII is converted to and from UTF8, by default.
SELECT e AS encoding, vq_encoding_to_char(e) AS name,
       (SELECT count(*) FROM vq_conversion
         WHERE conforencoding = e AND contoencoding = vq_char_to_encoding('UTF8') AND condefault) AS to_utf8,
       (SELECT count(*) FROM vq_conversion
         WHERE conforencoding = vq_char_to_encoding('UTF8') AND contoencoding = e AND condefault) AS from_utf8
  FROM generate_series(0, 42) AS e ORDER BY e;
SELECT conname, conproc FROM vq_conversion
 WHERE conforencoding = vq_char_to_encoding('latin1') OR contoencoding = vq_char_to_encoding('latin1')
 ORDER BY conname;
-- Single-byte encodings, names in other spellings.
SELECT encode(convert('\x636166c3a9e282ac'::bytea, 'utf-8', 'Windows-1252'), 'hex');
SELECT encode(convert('\x636166e980'::bytea, 'win1252', 'UNICODE'), 'hex');
SELECT encode(convert('\xf0d2c9d7c5d4'::bytea, 'KOI8', 'UTF8'), 'hex');
-- 日本語 through the encodings that hold it, and back.
SELECT enc, encode(convert('\xe697a5e69cace8aa9e'::bytea, 'UTF8', enc), 'hex') AS local,
       convert(convert('\xe697a5e69cace8aa9e'::bytea, 'UTF8', enc), enc, 'UTF8')
         = '\xe697a5e69cace8aa9e'::bytea AS back
  FROM (VALUES ('EUC_JP'), ('SJIS'), ('EUC_JIS_2004'), ('SHIFT_JIS_2004'), ('EUC_KR'), ('UHC'),
               ('EUC_TW'), ('BIG5'), ('GBK'), ('GB18030'), ('MULE_INTERNAL')) AS v(enc);
-- A character beyond the basic plane in GB18030.
SELECT encode(convert('\xf09f9880'::bytea, 'UTF8', 'GB18030'), 'hex');
SELECT encode(convert('\x9439fc36'::bytea, 'GB18030', 'UTF8'), 'hex');
-- SQL_ASCII is never converted; nor is an empty string.
SELECT encode(convert('\xe9ff'::bytea, 'SQL_ASCII', 'UTF8'), 'hex');
SELECT encode(convert('\xe9'::bytea, 'LATIN1', 'SQL_ASCII'), 'hex');
SELECT encode(convert(''::bytea, 'UTF8', 'LATIN1'), 'hex');
SELECT encode(convert_to('abc', 'LATIN1'), 'hex'), convert_from('\x616263', 'KOI8R');
-- No equivalent in the destination, and bytes not valid in the source.
SELECT convert('\x61e282ac'::bytea, 'UTF8', 'LATIN1');
SELECT convert('\x81'::bytea, 'WIN1252', 'UTF8');
SELECT convert('\xe4b8ad'::bytea, 'UTF8', 'KOI8R');
SELECT convert('\x61c3'::bytea, 'UTF8', 'LATIN1');
SELECT convert('\xc6'::bytea, 'EUC_JP', 'UTF8');
SELECT convert('\x817f'::bytea, 'SJIS', 'UTF8');
-- Pairs without a conversion, and names of no encoding.
SELECT convert('\xe9'::bytea, 'LATIN1', 'WIN1252');
SELECT convert('\x41'::bytea, 'LATIN1', 'nope');
SELECT convert('\x41'::bytea, 'nope', 'UTF8');
