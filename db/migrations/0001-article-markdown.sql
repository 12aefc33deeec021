-- The Markdown source of an article's body, kept beside `text`, which holds
-- its HTML and stays what every page reads. NULL means the article is
-- written in HTML (every article stored before this column is), so the source
-- being NULL or not is the article's format: no second column could disagree.
ALTER TABLE article ADD COLUMN IF NOT EXISTS text_markdown LONGTEXT CHARACTER SET utf8mb4 COLLATE utf8mb4_general_ci NULL
