<?php defined('INVENTORY_PAGE') || exit; // The campaign at a glance: totals, progress per unit, units outside the list. ?>
<section class="totals">
  <div><span class="figure"><?= e($totals['units_covered']) ?>/<?= e($totals['units']) ?></span> đơn vị đã gửi</div>
  <div><span class="figure"><?= e($totals['units'] - $totals['units_covered']) ?></span> đơn vị chưa có máy nào</div>
  <div><span class="figure"><?= e($totals['machines']) ?></span> máy</div>
  <div><span class="figure"><?= e($totals['submissions']) ?></span> lượt gửi</div>
  <div><a href="<?= e(dashboard_url(['view' => 'conflicts'])) ?>"><span class="figure"><?= e($totals['conflicts']) ?></span> xung đột</a></div>
</section>
<?php if ($units_missing): ?>
<p class="warning">Chưa đặt danh sách đơn vị (INVENTORY_UNITS_FILE): mọi đơn vị dưới đây được xếp vào mục ngoài danh sách.</p>
<?php endif; ?>
<form method="get" action="dashboard.php" class="search">
  <label for="q">Tìm đơn vị</label>
  <input id="q" name="q" type="search" value="<?= e($query) ?>" placeholder="ví dụ: tan phu xa">
  <button type="submit">Tìm</button>
</form>
<h2>Tiến độ theo đơn vị<?php if ($query !== ''): ?> (tìm: “<?= e($query) ?>”, <?= e(count($listed)) ?> đơn vị)<?php endif; ?></h2>
<?php render('unit_table', ['heading' => 'Đơn vị', 'rows' => $listed]); ?>
<h2>Đơn vị ngoài danh sách</h2>
<?php if ($unlisted === []): ?>
<p>Không có lượt gửi nào mang tên đơn vị ngoài danh sách.</p>
<?php else: ?>
<p>Các tên đơn vị này không có trong danh sách của đợt kiểm kê (máy khách cũ hoặc danh sách đã đổi).</p>
<?php render('unit_table', ['heading' => 'Tên đơn vị đã gửi', 'rows' => $unlisted]); ?>
<?php endif; ?>
