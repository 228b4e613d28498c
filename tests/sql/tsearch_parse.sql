-- Documents and query texts through the built-in configuration simple.
SET log_error_verbosity = verbose;
SHOW default_text_search_config;
SELECT get_current_ts_config() AS current_config;
SELECT to_tsvector('simple', 'The fat rats fat') AS vector, ts_lexize('simple', 'FooBar') AS lexemes, plainto_tsquery('simple', 'Fat Rats') AS plain_query;
SELECT 'The fat rats'::text @@ 'rats'::text AS tt, 'The fat rats'::text @@ 'cats'::text AS tt_miss, 'The fat rats'::text @@ 'fat & rats'::tsquery AS tq;
SELECT to_tsvector('The fat rats') AS default_config, to_tsquery('Fat & (Rats | Cats)') AS default_query;
SELECT to_tsvector('simple', '') AS empty_doc, to_tsvector('simple', '  <b>  ') AS markup_only, plainto_tsquery('simple', '...') AS empty_query;
SELECT to_tsvector('simple', 'foo-bar user@example.com http://www.example.com/a/b.html 1.5 -12 /usr/bin') AS kinds;
SELECT to_tsquery('simple', 'fat & ''...''') AS dropped_operand, to_tsquery('simple', 'foo-bar') AS hyphenated, to_tsquery('simple', 'Fat:AB*') AS weighted_prefix;
-- A word of 3,000 bytes is noted once and takes no position.
SELECT to_tsvector('simple', 'a ' || repeat('x', 3000) || ' b') AS long_word;
-- Positions stop at 16383, and one lexeme keeps at most 255 of them.
SELECT to_tsvector('simple', repeat('x ', 16390) || 'zz')::text LIKE '%''zz'':16383' AS capped;
SELECT array_length(string_to_array(split_part(to_tsvector('simple', repeat('fat ', 300))::text, ':', 2), ','), 1) AS positions_kept;
SELECT ts_lexize('simple', '') AS empty_word;
SELECT to_tsvector('vq_no_such_config', 'x');
-- The parser as SQL sees it: its token types and a text's raw tokens.
SELECT * FROM ts_token_type('default');
SELECT * FROM ts_parse('default', 'foo-bar <b>x</b> 1.5');
SELECT * FROM ts_parse('vq_catalog.default', '');
SELECT tokid, alias FROM ts_token_type('default'::text) WHERE tokid = 12;
SELECT * FROM ts_parse('vq_no_such_parser', 'x');
