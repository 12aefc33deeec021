-- Pictures uploaded in the admin area, stored in the database so that every
-- instance serves every picture. This row describes the picture as uploaded
-- (its format read from the content; width and height as shown, after the
-- EXIF orientation); its bytes are in media_chunk and the copies that are
-- served in media_copy. The uploaded bytes are never served: they may hold
-- the camera's position and serial numbers.
--
-- state 0: the copies are not made yet; 1: they are (media_copy holds them
-- all); 2: making them failed (`failure` says why). name is the file name
-- the browser gave, shown in the admin area only; alt the text that stands
-- for the picture; copy_format the format of the copies beside WebP.
CREATE TABLE IF NOT EXISTS media (
  id BIGINT NOT NULL AUTO_INCREMENT,
  name VARCHAR(255) NOT NULL,
  format VARCHAR(8) NOT NULL,
  copy_format VARCHAR(8) NOT NULL,
  width INT NOT NULL,
  height INT NOT NULL,
  frames INT NOT NULL,
  byte_size BIGINT NOT NULL,
  alt VARCHAR(1000) NOT NULL DEFAULT '',
  state TINYINT NOT NULL DEFAULT 0,
  failure VARCHAR(255) NULL,
  uploaded_at DATETIME NOT NULL,
  PRIMARY KEY (id),
  KEY media_state (state)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci
