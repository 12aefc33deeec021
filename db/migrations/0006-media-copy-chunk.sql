-- The bytes of each copy in pieces of at most 1 MiB (seq from 0).
CREATE TABLE IF NOT EXISTS media_copy_chunk (
  media_id BIGINT NOT NULL,
  name VARCHAR(16) NOT NULL,
  seq INT NOT NULL,
  bytes MEDIUMBLOB NOT NULL,
  PRIMARY KEY (media_id, name, seq)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci
