-- The blog's tables. Load into an existing, empty database:
--   mariadb blog < db/schema.sql

CREATE TABLE article (
  id BIGINT NOT NULL AUTO_INCREMENT,
  url VARCHAR(255) NOT NULL,
  publish_time DATETIME NOT NULL,
  title VARCHAR(255) NOT NULL,
  text LONGTEXT NOT NULL,
  preview_text VARCHAR(255) NULL,
  image VARCHAR(255) NULL,
  meta_keywords VARCHAR(255) NULL,
  meta_desc VARCHAR(255) NULL,
  is_active TINYINT NOT NULL DEFAULT 0,
  PRIMARY KEY (id),
  UNIQUE KEY article_url (url),
  KEY article_active_publish_time (is_active, publish_time)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

CREATE TABLE tag (
  id BIGINT NOT NULL AUTO_INCREMENT,
  tag VARCHAR(255) NOT NULL,
  url VARCHAR(255) NOT NULL,
  PRIMARY KEY (id),
  UNIQUE KEY tag_url (url)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

-- One row per link between an article and a tag. No key over both columns
-- and no foreign keys: links are written by other means, and a deleted tag
-- leaves its links behind, which every query ignores.
CREATE TABLE article_tag (
  article_id BIGINT NOT NULL,
  tag_id BIGINT NOT NULL,
  KEY article_tag_article (article_id),
  KEY article_tag_tag (tag_id)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;
