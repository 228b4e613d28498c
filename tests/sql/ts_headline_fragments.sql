-- Headline fragments over a table of documents, queries and option strings: the
-- choice of fragments (the most query words first, the fewest words among
-- equals, the earliest among those; each stretched towards MaxWords without
-- running into an earlier one) must give exactly these outputs
CREATE TABLE frag_docs (id int, body text);
INSERT INTO frag_docs VALUES
  (1, 'The quick brown fox jumps over the lazy dog. A fox is quick; the dog is lazy. '
      || 'Over the hills the fox ran, and the dog sat by the barn while a cat watched the fox and the dog.'),
  (2, '<p>Sea and <b>sky</b>.</p> ' || repeat('an old sea dog sails the grey sea at dawn ', 6)
      || 'well-known sea-side towns wait; http://example.com/sea holds 3.14 and v1.2 ' || repeat('a sky of ships ', 5)),
  (3, (SELECT string_agg((ARRAY['alpha', 'be', 'gamma', 'sea', 'a', 'dog', 'delta', 'sky', 'of', 'fox', 'x-ray', '<i>', '</i>', '42'])[1 + (i * 7 + i / 5) % 14], ' ')
       FROM generate_series(1, 600) AS i)),
  (4, repeat('word other ', 300)),
  (5, repeat('fox ', 40) || repeat('filler ', 200) || 'dog fox dog');
CREATE TABLE frag_queries (qid int, q tsquery);
INSERT INTO frag_queries VALUES
  (1, to_tsquery('simple', 'fox & dog')),
  (2, to_tsquery('simple', 'fox | sea | sky')),
  (3, to_tsquery('simple', 'sea & !dog')),
  (4, to_tsquery('simple', 'sky & of')),
  (5, to_tsquery('simple', 'al:* & ga:*')),
  (6, to_tsquery('simple', 'word & other')),
  (7, to_tsquery('simple', 'fox & absent | dog'));
CREATE TABLE frag_options (oid_ int, opts text);
INSERT INTO frag_options VALUES
  (1, 'MaxFragments=1, MaxWords=5, MinWords=2'),
  (2, 'MaxFragments=2, MaxWords=8, MinWords=3'),
  (3, 'MaxFragments=3, MaxWords=10, MinWords=1, ShortWord=1'),
  (4, 'MaxFragments=5, MaxWords=4, MinWords=1, ShortWord=0, FragmentDelimiter=" | "'),
  (5, 'MaxFragments=1000, MaxWords=2, MinWords=1'),
  (6, 'MaxFragments=4, MaxWords=35, MinWords=15'),
  (7, 'MaxFragments=2, MaxWords=3, MinWords=2, ShortWord=5, StartSel=[, StopSel=]'),
  (8, 'MaxFragments=3, MaxWords=6, MinWords=5, HighlightAll=1');
-- the short documents whole
SELECT d.id, q.qid, o.oid_, ts_headline('simple', d.body, q.q, o.opts) AS headline
  FROM frag_docs d, frag_queries q, frag_options o
 WHERE d.id IN (1, 2) AND q.qid IN (1, 2, 3, 4, 7)
 ORDER BY 1, 2, 3;
-- the long ones by length and digest
SELECT d.id, q.qid, o.oid_, length(h) AS len, md5(h) AS digest
  FROM frag_docs d, frag_queries q, frag_options o,
       LATERAL (SELECT ts_headline('simple', d.body, q.q, o.opts) AS h) AS x
 WHERE d.id IN (3, 4, 5)
 ORDER BY 1, 2, 3;
