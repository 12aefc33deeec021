-- The bytes of an uploaded picture in pieces of at most 1 MiB (seq from 0),
-- so that no statement comes near the server's max_allowed_packet.
CREATE TABLE IF NOT EXISTS media_chunk (
  media_id BIGINT NOT NULL,
  seq INT NOT NULL,
  bytes MEDIUMBLOB NOT NULL,
  PRIMARY KEY (media_id, seq)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci
