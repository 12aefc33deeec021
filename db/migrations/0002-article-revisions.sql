-- Earlier versions of articles and autosaved work of their author, apart
-- from the tables the pages are built from, so that writing here changes no
-- page and nothing the cache check of other instances reads.
--
-- kind 0: the version a save replaced, kept as it was stored (the newest 50
-- of an article are kept). kind 1: the editor form as the author left it,
-- one row per editing session (session, a random token the edit page hands
-- out, unique), which every autosave of that session overwrites. An article
-- that was never saved has no id yet: its autosaves have article_id NULL
-- and are told apart by their session alone. publish_time is text (a stored
-- date-time or what the form held), tags the ids of the linked tags joined
-- by commas, saved_at the local time of the server at the save or autosave.
-- The texts are MEDIUMTEXT so that any form the server accepts fits.
CREATE TABLE IF NOT EXISTS article_revision (
  id BIGINT NOT NULL AUTO_INCREMENT,
  article_id BIGINT NULL,
  kind TINYINT NOT NULL,
  session VARCHAR(64) NULL,
  saved_at DATETIME(6) NOT NULL,
  title MEDIUMTEXT NOT NULL,
  url MEDIUMTEXT NOT NULL,
  image MEDIUMTEXT NULL,
  preview_text MEDIUMTEXT NULL,
  meta_keywords MEDIUMTEXT NULL,
  meta_desc MEDIUMTEXT NULL,
  text LONGTEXT NOT NULL,
  text_markdown LONGTEXT NULL,
  is_active TINYINT NOT NULL,
  publish_time VARCHAR(32) NOT NULL,
  tags MEDIUMTEXT NOT NULL,
  PRIMARY KEY (id),
  UNIQUE KEY article_revision_session (session),
  KEY article_revision_article (article_id, kind, saved_at)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci
