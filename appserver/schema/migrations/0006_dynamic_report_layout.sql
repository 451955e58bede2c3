-- The layout of a dynamic report, kept by the report library with the definition: the title printed on
-- every page, the dataset fields it may use (as "NAME|label|N or T" lines, like graphs and Word
-- documents), the columns printed in their order (one field name a line), the field the records are
-- grouped by (none for a plain list) and the orientation of the page: "V" vertical, "H" horizontal.
ALTER TABLE GN_DREPO ADD COLUMN TIT_DREP VARCHAR(200);
ALTER TABLE GN_DREPO ADD COLUMN LIS_CAMP TEXT;
ALTER TABLE GN_DREPO ADD COLUMN COL_DREP TEXT;
ALTER TABLE GN_DREPO ADD COLUMN GRU_DREP VARCHAR(30);
ALTER TABLE GN_DREPO ADD COLUMN ORI_DREP VARCHAR(1);
