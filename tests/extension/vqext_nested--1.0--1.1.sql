DROP EXTENSION vqext_nested;
