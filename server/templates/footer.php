<?php defined('INVENTORY_PAGE') || exit; // Page bottom. ?>
</main>
</body>
</html>
