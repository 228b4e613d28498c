-- Frequency and cover density rankings
SELECT ts_rank('a:1A'::tsvector, 'a'::tsquery) AS one_a;
SELECT ts_rank('a:1 b:2'::tsvector, 'a & b'::tsquery) AS and_near,
       ts_rank('a:1 b:90'::tsvector, 'a & b'::tsquery) AS and_far,
       ts_rank('a:1 b:200'::tsvector, 'a & b'::tsquery) AS and_beyond;
-- empty operands and absent lexemes
SELECT ts_rank(''::tsvector, 'a'::tsquery) AS empty_vec,
       ts_rank('a'::tsvector, ''::tsquery) AS empty_query,
       ts_rank_cd(''::tsvector, 'a'::tsquery) AS cd_empty_vec,
       ts_rank_cd('a:1'::tsvector, ''::tsquery) AS cd_empty_query;
SELECT ts_rank('a:1'::tsvector, 'x'::tsquery) AS one_absent,
       ts_rank('a:1'::tsvector, 'x | y'::tsquery) AS or_absent,
       ts_rank('a:1'::tsvector, 'x & y'::tsquery) AS and_absent,
       ts_rank_cd('a:1'::tsvector, 'x & y'::tsquery) AS cd_and_absent;
-- weights
SELECT ts_rank('{-1,0.2,0.4,1.0}', 'a:1'::tsvector, 'a'::tsquery) AS minus_one,
       ts_rank('{0.1,0.2,0.4,1.0}', 'a:1'::tsvector, 'a'::tsquery) AS default_d,
       ts_rank('{0.5,0.2,0.4,1.0}', 'a:1'::tsvector, 'a'::tsquery) AS half_d,
       ts_rank('{0.5,0.2,0.4,1.0,7}', 'a:1'::tsvector, 'a'::tsquery) AS extra_ignored;
-- the errors with their SQLSTATEs
\set VERBOSITY verbose
SELECT ts_rank('{0.1,0.2,0.4,1.5}', 'a'::tsvector, 'a'::tsquery);
SELECT ts_rank('{0.1,0.2,0.4}', 'a'::tsvector, 'a'::tsquery);
SELECT ts_rank('{{0.1,0.2},{0.4,1.0}}', 'a'::tsvector, 'a'::tsquery);
SELECT ts_rank('{0.1,NULL,0.4,1.0}', 'a'::tsvector, 'a'::tsquery);
SELECT ts_rank_cd('{0.1,0.2,0.4,1.5}', 'a'::tsvector, 'a'::tsquery);
SELECT ts_rank_cd('{0.1,0.2,0.4}', 'a'::tsvector, 'a'::tsquery);
\set VERBOSITY default
-- positions of two lexemes at one place score nothing, without positions they do
SELECT ts_rank('a:1 b:1'::tsvector, 'a & b'::tsquery) AS same_place,
       ts_rank('a b'::tsvector, 'a & b'::tsquery) AS no_positions;
-- prefix operands take every matching lexeme
SELECT ts_rank('ab:1 ac:2 b:3'::tsvector, 'a:*'::tsquery) AS prefix,
       ts_rank_cd('ab:1 ac:2 b:3'::tsvector, 'a:* & b'::tsquery) AS cd_prefix;
-- normalisation bits, each alone, on one document
CREATE TABLE docs (id int, v tsvector, q tsquery);
INSERT INTO docs VALUES
  (1, 'a:1,4 b:2 c:3A d:10', 'a & c'),
  (2, 'a:1 b:5 a:9 c:12 b:20', 'a & b'),
  (3, 'a b c', 'a | b');
SELECT id, m,
       ts_rank(v, q, m) AS rank, ts_rank_cd(v, q, m) AS rank_cd
FROM docs, (VALUES (0), (1), (2), (4), (8), (16), (32), (1|32)) AS ms(m)
ORDER BY id, m;
-- bit 1 divides by log2 in the frequency ranking and by ln in cover density
SELECT id,
       abs(ts_rank(v, q, 1) * (log(2, (length(v) + 0)::numeric + 1)) - ts_rank(v, q, 0)) < 1e-6 AS freq_log2
FROM docs WHERE id = 3;
SELECT bool_and(ts_rank(v, q, 32) >= 0 AND ts_rank(v, q, 32) < 1
                AND ts_rank_cd(v, q, 32) >= 0 AND ts_rank_cd(v, q, 32) < 1) AS into_unit
FROM docs;
-- cover density
SELECT ts_rank_cd('a:1 b:2'::tsvector, 'a & b'::tsquery) AS adjacent,
       ts_rank_cd('a:1 b:5'::tsvector, 'a & b'::tsquery) AS apart,
       ts_rank_cd('a:1A b:2A'::tsvector, 'a & b'::tsquery) AS weight_a,
       ts_rank_cd('a:1 b:2 a:8 b:9'::tsvector, 'a & b'::tsquery) AS two_covers,
       ts_rank_cd('a b'::tsvector, 'a & b'::tsquery) AS no_positions;
-- the cover density result does not depend on an earlier frequency ranking
SELECT ts_rank_cd('a b:3'::tsvector, 'a & b'::tsquery) AS before;
SELECT ts_rank('a b:3'::tsvector, 'a & b'::tsquery) > 0 AS ranked;
SELECT ts_rank_cd('a b:3'::tsvector, 'a & b'::tsquery) AS after;
