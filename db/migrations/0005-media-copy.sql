-- The copies of a picture that are served: name is the end of the address
-- after "/media/<id>-" ("480.webp", "1600.jpg", "og.jpg"); etag a strong
-- entity tag of the bytes, which media_copy_chunk holds.
CREATE TABLE IF NOT EXISTS media_copy (
  media_id BIGINT NOT NULL,
  name VARCHAR(16) NOT NULL,
  format VARCHAR(8) NOT NULL,
  width INT NOT NULL,
  height INT NOT NULL,
  byte_size BIGINT NOT NULL,
  etag VARCHAR(80) NOT NULL,
  PRIMARY KEY (media_id, name)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci
