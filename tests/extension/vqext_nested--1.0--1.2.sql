CREATE EXTENSION vqext_quick;
