SET log_error_verbosity = verbose;
SET seed = 0.5;
SELECT random() AS first;
SELECT random() AS second;
SET seed = 0.5;
SELECT random() AS first_again;
SHOW seed;
SET seed = 2;
SET ROLE nosuch;
SHOW role;
SET ROLE vqsuper;
SHOW role;
SET ROLE NONE;
SHOW role;
SET SESSION AUTHORIZATION nosuch;
-- descriptions as the settings view lists them
SELECT name, short_desc, extra_desc FROM vq_settings
 WHERE name IN ('synchronize_seqscans', 'geqo') ORDER BY name;
